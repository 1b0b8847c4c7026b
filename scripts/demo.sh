#!/usr/bin/env bash
# Builds the programs, lays out a demo BBS and runs the door on it as a local
# call: you are both the sysop and the caller.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target ascendo ascsetup ratool
bbs=${DEMO_BBS:-$PWD/out/demo-bbs}
rm -rf "$bbs"
build/ratool demo "$bbs" >/dev/null
# The door and its level table live together in the door directory.
cp build/ascendo build/ascsetup "$bbs/door/" 2>/dev/null || { mkdir -p "$bbs/door"; cp build/ascendo build/ascsetup "$bbs/door/"; }
[ -f "$bbs/door/ascendo.cfg" ] || cp "$bbs/ascendo.cfg" "$bbs/door/" 2>/dev/null || true
cd "$bbs"
set +e
RA="$bbs" "$bbs/door/ascendo"
code=$?
set -e
echo
echo "ascendo ended with exit code $code; the caller's security level is now:"
"$OLDPWD/build/ratool" show "$bbs/EXITINFO.BBS" | grep -i '^SecurityLevel'
