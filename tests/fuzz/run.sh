#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) against the kit
# sources and runs them side by side for N seconds each.  Usage: run.sh [seconds] [target...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
secs=${1:-60}
[ $# -gt 0 ] && shift
out=${FUZZ_OUT:-$root/build-fuzz-clang}
cxx=${CXX_FUZZ:-clang++}
flags="-std=c++20 -gline-tables-only -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined \
 -fno-sanitize-recover=undefined -I$root -I$root/tests $(pkg-config --cflags ncursesw 2>/dev/null || true)"
mkdir -p "$out/obj" "$out/corpus"
python3 "$here/seeds.py" "$out/corpus"

# Kit objects, compiled once (in parallel) and rebuilt when a source is newer.
# They do not list the headers they include: a header changed since the last
# build rebuilds them all (a class's layout may have changed under them).
stamp="$out/obj/headers.stamp"
if [ ! -f "$stamp" ] || [ -n "$(cd "$root" && find moxi common tests -name '*.h' -newer "$stamp" | head -n 1)" ]; then
  rm -f "$out"/obj/*.o
fi
srcs="$(cd "$root" && find moxi common -name '*.cpp' | sort) tests/support/fake_host.cpp"
objs=""
for src in $srcs; do objs="$objs $out/obj/$(echo "$src" | tr / _).o"; done
export root out cxx flags
printf '%s\n' $srcs | xargs -P "${JOBS:-4}" -I{} sh -c '
  obj="$out/obj/$(echo "{}" | tr / _).o"
  if [ ! -f "$obj" ] || [ "$root/{}" -nt "$obj" ]; then $cxx $flags -c "$root/{}" -o "$obj"; fi'
touch "$stamp"

targets=${*:-$(cd "$here" && ls *.cpp | sed 's/\.cpp$//')}
export secs here objs
# The targets link, then run, side by side; each run's output goes to
# $out/<target>.log, shown whole when the target fails.
printf '%s\n' $targets | xargs -P "${JOBS:-4}" -I{} sh -c '
  $cxx $flags -fsanitize=fuzzer "$here/{}.cpp" $objs -o "$out/{}" -lgtest -lncursesw -lpthread' || exit 1
failed=0
printf '%s\n' $targets | xargs -P "${JOBS:-4}" -I{} sh -c '
  t={}
  mkdir -p "$out/corpus/$t"
  opts=""
  [ -f "$here/$t.options" ] && opts=$(cat "$here/$t.options")
  if (cd "$out" && "./$t" $opts -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/$t-" "$out/corpus/$t") >"$out/$t.log" 2>&1; then
    echo "== $t: ${secs}s, $(sed -n "s/^stat::number_of_executed_units: *//p" "$out/$t.log") runs, no finding"
  else
    cat "$out/$t.log"
    echo "$t: FAILED"
    exit 1
  fi' || failed=1
exit $failed
