#!/usr/bin/env bash
# Builds the programs, lays out a demo BBS and runs a door on it as a local
# call: you are both the sysop and the caller.
# usage: demo.sh [ascendo | oneliners]   (oneliners: the kit's example door)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
door=${1:-ascendo}
case "$door" in
  ascendo) files=(build/ascendo build/ascsetup) ;;
  oneliners) files=(build/oneliners examples/oneliners/ONELINER.ASC examples/oneliners/ONELINER.ANS) ;;
  -h|--help) echo "usage: bash scripts/demo.sh [ascendo | oneliners]"; exit 0 ;;
  *) echo "demo: no door named '$door' (ascendo or oneliners)" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The try-out server and the console viewer too: the README goes on to them.
cmake --build build -j"$jobs" --target ascendo ascsetup ratool oneliners ascendo-tryout moxi-console
bbs=${DEMO_BBS:-$top/out/demo-bbs}
# Only a directory this script made is ever touched.
if [ -e "$bbs" ] && [ ! -f "$bbs/.demo-bbs" ]; then
  echo "demo: $bbs exists and is not a demo BBS made here; set DEMO_BBS to another directory" >&2
  exit 1
fi
mkdir -p "$(dirname "$bbs")"
if [ -f "$bbs/.demo-bbs" ]; then
  # Again: the caller starts afresh, the sysop's level table stays as edited.
  [ -f "$bbs/.ratool-demo" ] || touch "$bbs/.ratool-demo"  # made before ratool marked its directories
  keep=()
  [ -f "$bbs/ascendo.cfg" ] && keep=(--no-levels)
  build/ratool demo "$bbs" --force "${keep[@]}"
else
  build/ratool demo "$bbs"
  touch "$bbs/.demo-bbs"
fi
# A door and its files live together: ascendo, ascsetup and the level table
# ascendo.cfg; oneliners and its display file.
cp "${files[@]}" "$bbs/"
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo: the door needs a terminal for a local call (you type the caller's keys);" \
    "run it in a terminal: cd $bbs && RA=$bbs ./$door" >&2
  exit 1
fi
cd "$bbs"
set +e
RA="$bbs" "./$door"
code=$?
set -e
# The door leaves its last screen and the cursor on the line below it.
if [ "$door" = ascendo ]; then
  echo "ascendo ended with exit code $code; the caller's security level is now" \
    "$("$top/build/ratool" get "$bbs/EXITINFO.BBS" SecurityLevel)."
  echo "Again: bash scripts/demo.sh (the caller starts afresh, the level table stays); the table: cd $bbs && ./ascsetup"
else
  echo "$door ended with exit code $code; its wall is $bbs/ONELINER.TXT."
  echo "Again: bash scripts/demo.sh $door"
fi
