#!/usr/bin/env bash
# Installs what is missing, builds the engine (Release) into build/release and runs it on the
# example game in a window; with no display, on a virtual one (xvfb-run). Arguments go to the
# engine (e.g. -chello.frames=0 keeps the game running until its window is closed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVN_TESTS=OFF -DKVN_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target kvn
cd examples/hello
# No -noreset for the server: the engine itself keeps it from resetting (it holds a connection
# from its display check until it exits), as it must under a user's own xvfb-run or xinit.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x720x24" ../../build/release/kvn "$@"
fi
exec ../../build/release/kvn "$@"
