#!/usr/bin/env bash
# Runs one Lua test game with the real engine and judges it.
#
#   run-game.sh <kvn executable> <game folder> <ffi folder>
#
# The game folder (config.json, scripts/, anything else the game reads) is copied into a fresh
# temporary folder, next to a copy of the engine's FFI declarations as ffi/ (unless the game
# brings its own), with the shared test helpers lib/testing.lua in its scripts/ (unless the game
# brings its own file of that name), and `kvn -s` runs there with its own HOME, so the user settings file and
# per-user storage land in the temporary folder too. Arguments listed in the game's optional
# file "arguments" (one per line) follow "-s".
#
# A game folder holding a file named "client" runs in the windowed client instead (`kvn` without
# "-s"), on a private Xvfb server, with OpenAL's null device. Its optional file "environment"
# holds NAME=VALUE lines exported to the engine, "@game" standing for the copied game folder (for
# example KVN_STEAM_WORLD=@game/world.json). A bin/ folder in the game goes first on PATH, for
# stand-ins of the programs the engine starts. The test passes when the engine exits with 0 and
# the last line it printed reads "N passed, 0 failed" with N above 0. The engine's log (every
# level) is shown when the test fails.
set -u

kvn=$1
game=$2
ffi=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kvn-game.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/game"
# Links are followed: a game that differs from another only in its settings links to its files.
cp -RL "$game/." "$work/game/"
[ -e "$work/game/ffi" ] || cp -R "$ffi" "$work/game/ffi"
if [ -d "$work/game/scripts" ] && [ ! -e "$work/game/scripts/testing.lua" ]; then
    cp "$(dirname "$0")/lib/testing.lua" "$work/game/scripts/testing.lua"
fi

arguments=()
if [ -f "$game/arguments" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        [ -n "$line" ] && arguments+=("$line")
    done < "$game/arguments"
fi

mode=(-s)
runner=()
if [ -f "$game/client" ]; then
    mode=()
    runner=(bash "$(dirname "$0")/../run-with-display.sh")
    export ALSOFT_DRIVERS=null
    # The software GL driver's allocations are reported from a module unloaded by then.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
if [ -f "$game/environment" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        [[ "$line" =~ ^([A-Za-z_][A-Za-z0-9_]*)=(.*)$ ]] || continue
        export "${BASH_REMATCH[1]}=${BASH_REMATCH[2]//@game/$work/game}"
    done < "$game/environment"
fi
[ -d "$work/game/bin" ] && export PATH="$work/game/bin:$PATH"

cd "$work/game"
# SIGTERM first (the engine then still shuts down in order), SIGKILL 20 s later.
HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= \
    "${runner[@]}" timeout -k 20 240 "$kvn" "${mode[@]}" "${arguments[@]}" \
    -ckvn.game.debug.logging.file.name="$work/kvn.log" -ckvn.game.debug.logging.file.verbosity=6 \
    > "$work/stdout" 2> "$work/stderr"
status=$?

cat "$work/stdout"
last=$(grep -v '^[[:space:]]*$' "$work/stdout" | tail -n 1)
if [ "$status" -eq 0 ] && [[ "$last" =~ ^([0-9]+)\ passed,\ 0\ failed$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ]; then
    exit 0
fi

echo "---- FAILED: exit code $status, last line: '$last'"
echo "---- stderr:"
cat "$work/stderr"
echo "---- log:"
cat "$work/kvn.log" 2>/dev/null
exit 1
