#!/usr/bin/env bash
# Runs a copy of an example game the way a newcomer starts one: the example folder alone, copied
# into an empty temporary folder, run there by the real windowed engine on a private Xvfb server
# (OpenAL's null device for sound), with its own HOME.
#
#   run-copy.sh <kvn executable> <example folder> <frames>
#
# Passes when the engine exits with 0, the game says it ran <frames> frames and shut down, and
# nothing the engine printed or logged is a warning or an error: a copy that still reached for
# files outside its folder would log that it found them missing.
set -u

kvn=$1
example=$2
frames=$3
display=$(cd "$(dirname "$0")/.." && pwd)/run-with-display.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/kvn-example.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/game"
cp -R "$example/." "$work/game/"
rm -f "$work/game/hello.log"

export ALSOFT_DRIVERS=null
# The software GL driver's allocations are reported from a module unloaded by then.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$work/game"
# SIGTERM first (the engine then still shuts down in order), SIGKILL 20 s later: a game whose
# script failed keeps its window open until it is closed.
HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= \
    bash "$display" timeout -k 20 240 "$kvn" \
    -ckvn.game.debug.logging.file.name="$work/kvn.log" -ckvn.game.debug.logging.file.verbosity=6 \
    > "$work/stdout" 2> "$work/stderr"
status=$?

# Under Xvfb, SFML reports at error level that it cannot set vertical sync; that is the display
# server's limit, not the game's. The log file repeats what was printed: each line is shown once.
problems=$(cat "$work/stdout" "$work/stderr" "$work/kvn.log" 2>/dev/null |
    grep -E '\[(warning|error|critical)\]|AL lib: \(EE\)|runtime error|Sanitizer' |
    grep -v 'Setting vertical sync not supported' | awk '!seen[$0]++')
failures=()
[ "$status" -eq 0 ] || failures+=("the engine exited with $status")
grep -q "\[info\] $frames frames took" "$work/stdout" || failures+=("the game did not report $frames frames")
grep -q "^event 2: shutting down after $frames frames" "$work/stdout" || failures+=("the game did not shut down after $frames frames")
[ -z "$problems" ] || failures+=("the engine printed warnings or errors")
if [ ${#failures[@]} -eq 0 ]; then
    echo "The copy of $(basename "$example") ran $frames frames."
    exit 0
fi

printf -- '---- FAILED: %s\n' "${failures[@]}"
if [ -n "$problems" ]; then
    echo "---- warnings and errors:"
    echo "$problems"
fi
echo "---- stdout:"
cat "$work/stdout"
echo "---- stderr:"
cat "$work/stderr"
echo "---- log:"
cat "$work/kvn.log" 2>/dev/null
exit 1
