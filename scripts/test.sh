#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test; then the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# and a few seconds of every fuzz target when clang with libFuzzer is there.
#   MOXI_SANITIZER_PASS=0  leaves out the sanitizer build
#   MOXI_FUZZ_SECONDS=N    seconds per fuzz target (default 3; 0 leaves it out)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
start=$SECONDS

# At the release build's -O3 (with debug information): some of GCC's warnings
# come only from the optimiser, and a release build must pass them too.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" \
  -DMOXI_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
plain=$SECONDS

if [ "${MOXI_SANITIZER_PASS:-1}" != 0 ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOXI_WERROR=ON -DMOXI_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  # The time tests preload faketime ahead of the sanitizer run-time: allowed.
  ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300
fi
sanitized=$SECONDS

fuzz_seconds=${MOXI_FUZZ_SECONDS:-3}
if [ "$fuzz_seconds" != 0 ]; then
  probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
  if command -v clang++ >/dev/null &&
     echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
    FUZZ_OUT="$PWD/build-fuzz-clang" JOBS="$jobs" sh tests/fuzz/run.sh "$fuzz_seconds"
  else
    echo "fuzz smoke left out: no clang++ with libFuzzer"
  fi
fi
fuzzed=$SECONDS

echo "test.sh: suite $((plain - start)) s, sanitizer pass $((sanitized - plain)) s, fuzz smoke $((fuzzed - sanitized)) s"
