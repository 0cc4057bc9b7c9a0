#!/usr/bin/env bash
# Fuzzes one parser of outside data with libFuzzer:
#
#   scripts/fuzz.sh TARGET [SECONDS]     (TARGET: a file name in fuzz/ without .cpp; default 600 s)
#   scripts/fuzz.sh --list
#
# Builds the fuzz targets with clang (-fsanitize=fuzzer,address,undefined) into build/fuzz and
# runs fuzz_TARGET on a working corpus in build/fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET.
# An allocation sized from a claim in the input fails the run (-malloc_limit_mb). Inputs are kept
# to 16 KiB (larger seeds, such as the deep settings files, are cut there while fuzzing; the
# replay in scripts/test.sh runs them whole). A finding is
# written to build/fuzz/findings/TARGET/; once mended, copy it into fuzz/corpus/TARGET/ (named
# crash-<what>) so every later build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--list" ]; then
  for f in fuzz/*.cpp; do
    n=$(basename "$f" .cpp)
    [ "$n" = ReplayMain ] || [ "$n" = MakeSeeds ] || echo "$n"
  done
  exit 0
fi
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] (scripts/fuzz.sh --list names the targets)}
seconds=${2:-600}
[ -f "fuzz/$target.cpp" ] || { echo "no fuzz target '$target' (see scripts/fuzz.sh --list)" >&2; exit 2; }

scripts/setup.sh
if ! command -v clang++ >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang >/dev/null
fi

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DKVN_FUZZ=ON -DKVN_TESTS=OFF -DKVN_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "fuzz_$target"

work=build/fuzz/corpus/$target
findings=build/fuzz/findings/$target
mkdir -p "$work" "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "build/fuzz/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=30 -max_len=16384 \
  -artifact_prefix="$findings/" -print_final_stats=1
