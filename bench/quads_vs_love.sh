#!/usr/bin/env bash
# Quads per second of the graphics manager (bench_graphics_quads) beside a LÖVE 11.4 SpriteBatch
# on the same scenes, each in an 800 x 600 window on its own Xvfb server (Mesa llvmpipe):
# 100,000 quads of 8 pixels rebuilt every frame, and 10,000 static quads. Interleaved runs,
# medians. Usage: bench/quads_vs_love.sh [path/to/bench_graphics_quads] [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="${1:-$here/../build/release/bench/bench_graphics_quads}"
runs="${2:-5}"
if ! command -v love >/dev/null; then
  echo "love is not installed (scripts/setup-bench.sh installs it); skipping"
  exit 0
fi
[ -x "$bench" ] || { echo "no benchmark at $bench (build the Release tree first)"; exit 1; }
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
display() { HOME="$home" xvfb-run -a -s "-screen 0 1280x720x24" "$@" 2>/dev/null; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for scene in dynamic static; do
  name=$([ "$scene" = dynamic ] && echo BM_DynamicQuads || echo BM_StaticQuads)
  frames=$([ "$scene" = dynamic ] && echo 30 || echo 200)
  : >"$home/k"; : >"$home/l"
  for ((i = 0; i < runs; i++)); do
    display "$bench" --benchmark_filter="^$name/" --benchmark_format=csv |
      awk -F, -v n="\"$name/min_time:3.000/real_time\"" '$1 == n {printf "%.0f\n", $7}' >>"$home/k"
    (cd "$here/love-quads" && SCENE=$scene FRAMES=$frames display love .) | awk '{print $4}' >>"$home/l"
  done
  k=$(median <"$home/k"); l=$(median <"$home/l")
  echo "$scene: kvn $k quads/s  love $l quads/s  ratio $(awk "BEGIN {printf \"%.2f\", $k / $l}")"
done
echo "(medians of $runs interleaved runs; llvmpipe threads: ${LP_NUM_THREADS:-default}; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
