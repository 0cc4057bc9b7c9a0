#!/usr/bin/env bash
# Start-up of the windowed client (`kvn`, a 1280 x 720 window, to the first tick and exit) beside
# a windowed LÖVE 11.4 game (to love.load and exit), both on the same Xvfb, interleaved runs,
# medians. Usage: bench/client_startup_vs_love.sh [path/to/kvn] [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kvn="${1:-$here/../build/release/kvn}"
runs="${2:-9}"
if ! command -v love >/dev/null; then
  echo "love is not installed (scripts/setup-bench.sh installs it); skipping"
  exit 0
fi
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 1; }
[ -x "$kvn" ] || { echo "no kvn at $kvn (build the Release tree first)"; exit 1; }
kvn="$(cd "$(dirname "$kvn")" && pwd)/$(basename "$kvn")"
home="$(mktemp -d)"
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$home"' EXIT
sleep 1
export DISPLAY="$display" ALSOFT_DRIVERS=null
wall() { # prints the wall time of the command in nanoseconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  t1=$(date +%s%N)
  echo $((t1 - t0))
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
: >"$home/k"; : >"$home/l"
for ((i = 0; i < runs; i++)); do
  wall env -C "$here/kvn-window" HOME="$home" "$kvn" >>"$home/k"
  wall env -C "$here/love-window" HOME="$home" love . >>"$home/l"
done
k=$(median <"$home/k"); l=$(median <"$home/l")
echo "windowed start-up (ms): kvn $((k / 1000000)).$(((k / 10000) % 100))  love $((l / 1000000)).$(((l / 10000) % 100))  ratio $(awk "BEGIN {printf \"%.2f\", $k / $l}")"
echo "(medians of $runs interleaved runs; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
