#!/usr/bin/env bash
# Empty frame and start-up of `kvn -s` beside a headless LÖVE 11.4 game, interleaved runs,
# medians. Usage: bench/frame_vs_love.sh [path/to/kvn] [runs] [frames]
# The frame cost is (wall time of a run of `frames` frames - wall time of a run of one frame)
# / frames; start-up is the wall time to the first tick (LÖVE: to love.load) and exit.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kvn="${1:-$here/../build/release/kvn}"
runs="${2:-9}"
frames="${3:-2000000}"
if ! command -v love >/dev/null; then
  echo "love is not installed (scripts/setup-bench.sh installs it); skipping"
  exit 0
fi
[ -x "$kvn" ] || { echo "no kvn at $kvn (build the Release tree first)"; exit 1; }
kvn="$(cd "$(dirname "$kvn")" && pwd)/$(basename "$kvn")"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
wall() { # prints the wall time of the command in nanoseconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  t1=$(date +%s%N)
  echo $((t1 - t0))
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
: >"$home/ks"; : >"$home/ls"; : >"$home/kf"; : >"$home/lf"
for ((i = 0; i < runs; i++)); do
  wall env -C "$here/kvn-empty" HOME="$home" FRAMES=1 "$kvn" -s >>"$home/ks"
  wall env -C "$here/love" HOME="$home" FRAMES=0 love . >>"$home/ls"
  kvnLong=$(wall env -C "$here/kvn-empty" HOME="$home" FRAMES="$frames" "$kvn" -s)
  kvnShort=$(wall env -C "$here/kvn-empty" HOME="$home" FRAMES=1 "$kvn" -s)
  echo $(((kvnLong - kvnShort) / frames)) >>"$home/kf"
  loveLong=$(wall env -C "$here/love" HOME="$home" FRAMES="$frames" love .)
  loveShort=$(wall env -C "$here/love" HOME="$home" FRAMES=1 love .)
  echo $(((loveLong - loveShort) / frames)) >>"$home/lf"
done
ks=$(median <"$home/ks"); ls=$(median <"$home/ls"); kf=$(median <"$home/kf"); lf=$(median <"$home/lf")
echo "start-up (ms): kvn $((ks / 1000000)).$(((ks / 10000) % 100))  love $((ls / 1000000)).$(((ls / 10000) % 100))  ratio $(awk "BEGIN {printf \"%.2f\", $ks / $ls}")"
echo "frame (ns):    kvn $kf  love $lf  ratio $(awk "BEGIN {printf \"%.2f\", $kf / ($lf > 0 ? $lf : 1)}")"
echo "(medians of $runs interleaved runs; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
