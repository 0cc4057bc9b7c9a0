#!/usr/bin/env bash
# Installs what is missing, builds every test (and the benchmarks) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/test and runs them all through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# -O1 -g1: line tables are all the sanitizers' stack traces need, and the build takes about half
# the time of -O2 -g. Test and benchmark sources at -O0 (still sanitized) halve their share again.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DKVN_TEST_COMPILE_OPTIONS=-O0 -DKVN_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/test
ctest --output-on-failure -j "$jobs" "$@"
