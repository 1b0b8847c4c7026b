#!/usr/bin/env bash
# Writes cmake/hot-functions.txt: every function of ascendo and of the output
# bench door that runs in a door call (start, question, answer, end) and in a
# door that sends a text file, as callgrind sees them. The build lays these
# out together at the front of the programs (MOXI_ORDER_FUNCTIONS).
#   scripts/hot-functions.sh [BUILD_DIR]   (default build/; needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build/bench" &&
  valgrind -q --tool=callgrind --trace-children=yes --demangle=no \
    --callgrind-out-file="$out/cg.%p" ./bench_door_call --runs 1 >/dev/null &&
  valgrind -q --tool=callgrind --trace-children=yes --demangle=no \
    --callgrind-out-file="$out/cg.%p" ./bench_output_throughput headless 1 >/dev/null)
# The functions the doors themselves ran (not the benchmark around them).
for f in "$out"/cg.*; do
  if grep -qE '^cmd: .*/(ascendo|bench_output_door)( |$)' "$f"; then
    grep -oE '^c?fn=\([0-9]+\) [^ ]+' "$f" | sed 's/^c\{0,1\}fn=([0-9]*) //'
  fi
done | sort -u >"$out/ran"
nm "$build/ascendo" "$build/bench/bench_output_door" 2>/dev/null | awk '$2 ~ /^[tTwW]$/ {print $3}' | sort -u >"$out/defined"
{
  echo "# Functions a door runs at start and on its output path; scripts/hot-functions.sh"
  echo "# writes this list. Names that no longer exist are passed over."
  comm -12 "$out/ran" "$out/defined"
} >cmake/hot-functions.txt
echo "cmake/hot-functions.txt: $(($(wc -l <cmake/hot-functions.txt) - 2)) functions"
