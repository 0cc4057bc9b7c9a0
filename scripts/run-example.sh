#!/usr/bin/env bash
# Installs what is missing, builds the engine (Release) into build/release and runs it on the
# example game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVN_TESTS=OFF -DKVN_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target kvn
cd examples/hello
exec ../../build/release/kvn -s "$@"
