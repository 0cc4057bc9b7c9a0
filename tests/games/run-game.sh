#!/usr/bin/env bash
# Runs one Lua test game with the real engine and judges it.
#
#   run-game.sh <kvn executable> <game folder> <ffi folder>
#
# The game folder (config.json, scripts/, anything else the game reads) is copied into a fresh
# temporary folder, next to a copy of the engine's FFI declarations as ffi/ (unless the game
# brings its own), and `kvn -s` runs there with its own HOME, so the user settings file and
# per-user storage land in the temporary folder too. Arguments listed in the game's optional
# file "arguments" (one per line) follow "-s". The test passes when the engine exits with 0 and
# the last line it printed reads "N passed, 0 failed" with N above 0. The engine's log (every
# level) is shown when the test fails.
set -u

kvn=$1
game=$2
ffi=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kvn-game.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/game"
cp -R "$game/." "$work/game/"
[ -e "$work/game/ffi" ] || cp -R "$ffi" "$work/game/ffi"

arguments=()
if [ -f "$game/arguments" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        [ -n "$line" ] && arguments+=("$line")
    done < "$game/arguments"
fi

cd "$work/game"
# SIGTERM first (the engine then still shuts down in order), SIGKILL 20 s later.
HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= \
    timeout -k 20 240 "$kvn" -s "${arguments[@]}" \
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
