#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test; then the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# and a few seconds of every fuzz target when clang with libFuzzer is there.
# One line per phase; a failing build or test is shown in full, and the whole
# output of each phase is in build/logs/.
#   MOXI_SANITIZER_PASS=0  leaves out the sanitizer build
#   MOXI_FUZZ_SECONDS=N    seconds per fuzz target (default 3; 0 leaves it out)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Most end-to-end tests wait on a program, not a processor: on a small machine
# twice as many at once as cores (up to 8), on a larger one one a core.
test_jobs=$((jobs * 2 < 8 ? jobs * 2 : (jobs > 8 ? jobs : 8)))
logs=$PWD/build/logs
mkdir -p "$logs"
rm -f "$logs"/*.count "$logs"/*.line
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
passed=0
failed=0
# Adds a suite's counts (see suite) to the totals.
count() {
  local p f
  read -r p f <"$logs/$1.count" || { p=0; f=1; }
  passed=$((passed + p))
  failed=$((failed + f))
}

# Runs a command with its output in $logs/NAME.log; on failure shows the log and stops.
quiet() {
  local name=$1
  shift
  if ! "$@" >"$logs/$name.log" 2>&1; then
    cat "$logs/$name.log"
    wait  # a suite still running beside it
    echo "test.sh: $name failed (log: build/logs/$name.log)"
    echo "$passed passed, $((failed + 1)) failed"
    exit 1
  fi
}

# ctest in DIR; prints its summary line and, on failure, every failing test's
# whole output; leaves "PASSED FAILED" in $logs/NAME.count.
suite() {
  local name=$1 dir=$2
  shift 2
  local t0=$SECONDS rc=0
  "$@" ctest --test-dir "$dir" --output-on-failure -j"$test_jobs" --timeout 300 >"$logs/$name.log" 2>&1 || rc=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$logs/$name.log" | tail -n 1)
  local total bad
  total=$(sed -n 's/.* out of \([0-9]*\).*/\1/p' <<<"$summary")
  bad=$(sed -n 's/.* \([0-9]*\) tests failed.*/\1/p' <<<"$summary")
  if [ "$rc" != 0 ]; then
    # Everything but the lines of tests that passed: the failing tests' output and ctest's list.
    grep -vE '^ *Start +[0-9]+:|^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$logs/$name.log"
    [ -n "$bad" ] || bad=1
  fi
  echo "$((${total:-0} - ${bad:-0})) ${bad:-0}" >"$logs/$name.count"
  echo "$name: ${summary:-no ctest summary} ($((SECONDS - t0)) s)"
  [ "$rc" = 0 ]
}

start=$SECONDS
ok=1
# At the release build's -O3 (with debug information): some of GCC's warnings
# come only from the optimiser, and a release build must pass them too.
quiet configure cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" \
  -DMOXI_WERROR=ON "${launcher[@]}"
quiet build cmake --build build -j"$jobs"
echo "build: done ($((SECONDS - start)) s)"
built=$SECONDS
# A suite runs while the next build compiles: its tests mostly wait on the
# programs they start, and the build takes the processors they leave idle.
suite suite build >"$logs/suite.line" &
plain_pid=$!

sanitize=${MOXI_SANITIZER_PASS:-1}
if [ "$sanitize" != 0 ]; then
  # Only the programs the tests start (the benchmarks run in the release
  # build), at -O1 with line tables only: the sanitizers' own advice, quicker
  # to compile, and their reports still name file and line.
  quiet configure-asan cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOXI_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DMOXI_SANITIZE=ON -DMOXI_BENCHMARKS=OFF "${launcher[@]}"
  quiet build-asan nice -n 10 cmake --build build-asan -j"$jobs"
  echo "build-asan: done ($((SECONDS - built)) s)"
fi
wait "$plain_pid" || ok=0
cat "$logs/suite.line"
count suite
plain=$SECONDS

if [ "$sanitize" != 0 ]; then
  # The time tests preload faketime ahead of the sanitizer run-time: allowed.
  suite sanitizer build-asan env ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" >"$logs/sanitizer.line" &
  asan_pid=$!
fi

fuzz_seconds=${MOXI_FUZZ_SECONDS:-3}
fuzz_line=""
if [ "$fuzz_seconds" != 0 ]; then
  probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
  if command -v clang++ >/dev/null &&
     echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
    fuzz_cxx=clang++
    command -v ccache >/dev/null && fuzz_cxx="ccache clang++"
    f0=$SECONDS
    if CXX_FUZZ="$fuzz_cxx" FUZZ_OUT="$PWD/build-fuzz-clang" JOBS="$jobs" nice -n 10 sh tests/fuzz/run.sh \
        "$fuzz_seconds" >"$logs/fuzz.log" 2>&1; then
      targets=$(grep -c '^== ' "$logs/fuzz.log")
      fuzz_passed=$targets
      fuzz_line="fuzz smoke: $targets targets, ${fuzz_seconds} s each, no finding ($((SECONDS - f0)) s)"
    else
      fuzz_failed=1
      fuzz_line="fuzz smoke: FAILED ($((SECONDS - f0)) s; log: build/logs/fuzz.log)"
    fi
  else
    fuzz_line="fuzz smoke left out: no clang++ with libFuzzer"
  fi
fi

if [ "$sanitize" != 0 ]; then
  wait "$asan_pid" || ok=0
  cat "$logs/sanitizer.line"
  count sanitizer
fi
sanitized=$SECONDS
passed=$((passed + ${fuzz_passed:-0}))
failed=$((failed + ${fuzz_failed:-0}))
if [ "${fuzz_failed:-0}" != 0 ]; then
  grep -v '^== ' "$logs/fuzz.log"
  ok=0
fi
[ -n "$fuzz_line" ] && echo "$fuzz_line"

echo "test.sh: build $((built - start)) s, suite $((plain - built)) s (the sanitizer build beside it)," \
  "sanitizer suite and fuzz smoke $((sanitized - plain)) s; $((SECONDS - start)) s in all"
echo "$passed passed, $failed failed"
[ "$ok" = 1 ]
