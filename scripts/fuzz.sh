#!/usr/bin/env bash
# Fuzzes one parser of outside data with libFuzzer:
#
#   scripts/fuzz.sh TARGET [SECONDS]     (TARGET: a file name in fuzz/ without .cpp; default 600 s)
#   scripts/fuzz.sh --list
#   scripts/fuzz.sh --check [SECONDS]    (every target briefly; scripts/test.sh runs this)
#
# Builds the fuzz targets with clang (-fsanitize=fuzzer,address,undefined) into build/fuzz and
# runs fuzz_TARGET on a working corpus in build/fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET.
# An allocation sized from a claim in the input fails the run (-malloc_limit_mb), and so does an
# input that runs for more than 30 seconds (-timeout): a parser that never returns fails it like
# a crash, in --check too (seeds included). Inputs are kept to 16 KiB (larger seeds, such as the
# deep settings files, are cut there while fuzzing; the replay in scripts/test.sh runs them
# whole). A finding is written to build/fuzz/findings/TARGET/; once mended, copy it into
# fuzz/corpus/TARGET/ (named crash-<what>) so every later build replays it.
#
# --check builds every target into build/fuzz-check and runs each over its seeds, then fuzzes it
# for SECONDS (default 5) from them on a scratch copy of the corpus, one target per core. A
# target that stops on one of its own seeds, or on what it finds in that time, fails the check;
# its log and the input stay in build/fuzz-check/findings/TARGET/. That build is made at -O0
# without debug information (under half the compile time of -O1 -g1, which only long runs
# repay); UndefinedBehaviorSanitizer's reports still give the source line, AddressSanitizer's
# the functions (scripts/fuzz.sh TARGET reproduces a finding with line numbers).
#
# Each module is one translation unit in both builds (as in scripts/test.sh): most builds of
# these trees start from scratch, where that is the cheapest.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() {
  for f in fuzz/*.cpp; do
    n=$(basename "$f" .cpp)
    [ "$n" = ReplayMain ] || [ "$n" = MakeSeeds ] || echo "$n"
  done
}

if [ "${1:-}" = "--list" ]; then
  targets
  exit 0
fi
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  seconds=${2:-5}
else
  target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] (scripts/fuzz.sh --list names the targets)}
  seconds=${2:-600}
  [ -f "fuzz/$target.cpp" ] || { echo "no fuzz target '$target' (see scripts/fuzz.sh --list)" >&2; exit 2; }
fi

scripts/setup.sh

# configure DIR "COMPILE FLAGS"
configure() {
  local sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$1" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$2 -DNDEBUG" -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DKVN_FUZZ=ON -DKVN_TESTS=OFF -DKVN_BENCHMARKS=OFF -DKVN_UNITY_BUILD_BATCH_SIZE=0 "${launcher[@]}" >/dev/null
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The limits every run works under: an allocation sized from a claim fails at 1 GiB, an input
# still running after 30 s (a loop that never ends) fails as a timeout.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=30 -max_len=16384)

if [ "$check" = 0 ]; then
  configure build/fuzz "-O1 -g1"
  cmake --build build/fuzz -j "$(nproc)" --target "fuzz_$target"
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  exec "build/fuzz/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" "${limits[@]}" -artifact_prefix="$findings/" -print_final_stats=1
fi

# --check
dir=build/fuzz-check
jobs=$(nproc)
mapfile -t names < <(targets)
configure "$dir" "-O0 -g0"
cmake --build "$dir" -j "$jobs" --target "${names[@]/#/fuzz_}"
rm -rf "$dir/corpus" "$dir/findings"

# run_one NAME: the seeds, then SECONDS of fuzzing from them on a scratch copy of the corpus.
run_one() {
  local name=$1 work="$dir/corpus/$1" findings="$dir/findings/$1"
  mkdir -p "$work" "$findings"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if "$dir/fuzz/fuzz_$name" "$work" "${seeds[@]}" -max_total_time="$seconds" "${limits[@]}" \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$findings/log" 2>&1; then
    local stats
    stats=$(grep -Eo '^stat::(number_of_executed_units|new_units_added|peak_rss_mb): *[0-9]+' "$findings/log" |
      sed 's/^stat:://; s/: */ /' | tr '\n' ' ' || true)
    echo "fuzz_$name: passed ($stats)"
    rm -rf "$work"
  else
    echo "fuzz_$name: FAILED (log and input in $findings/)"
    tail -n 60 "$findings/log"
    return 1
  fi
}

# One target per core: each run keeps one core busy.
parallel=$jobs
failed=0
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" != 0 ]; then
  echo "fuzz check: a target stopped (see above)" >&2
  exit 1
fi
echo "fuzz check: ${#names[@]} targets ran their seeds and ${seconds} s of fuzzing each"
