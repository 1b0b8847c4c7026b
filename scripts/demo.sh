#!/usr/bin/env bash
# Builds the programs, lays out a demo BBS and runs the door on it as a local
# call: you are both the sysop and the caller.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target ascendo ascsetup ratool
bbs=${DEMO_BBS:-$top/out/demo-bbs}
rm -rf "$bbs"
mkdir -p "$(dirname "$bbs")"
build/ratool demo "$bbs"
# The door, the setup tool and the level table ascendo.cfg live together.
cp build/ascendo build/ascsetup "$bbs/"
cd "$bbs"
set +e
RA="$bbs" ./ascendo
code=$?
set -e
echo
echo "ascendo ended with exit code $code; the caller's security level is now" \
  "$("$top/build/ratool" get "$bbs/EXITINFO.BBS" SecurityLevel)."
echo "Run it again with: cd $bbs && RA=$bbs ./ascendo   (the level table: ./ascsetup)"
