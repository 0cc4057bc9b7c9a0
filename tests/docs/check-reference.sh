#!/usr/bin/env bash
# Checks that the script reference lists exactly what the engine offers, asking the engine:
#
#   check-reference.sh <kvn executable> <kvn_list_settings executable> <source folder>
#
# - script functions and where they exist: the walk game (tests/docs/walk) lists every function
#   under `bridge` and every global the engine adds, run by the headless `kvn -s` and by the
#   windowed `kvn` on a private Xvfb server with the Steam and GOG Galaxy stand-ins enabled, where
#   it also opens an extra game instance that lists its own; the server run also has LuaJIT
#   compile every definition file;
# - their signatures: both runs log at trace level, where the engine writes the parameter and
#   result types of every function it binds ("Bound function bridge.audio.play(...)");
# - FFI functions: the kvnC_ functions the executable exports (its dynamic symbols);
# - settings: the names and types the engine's settings keys declare as it starts
#   (kvn_list_settings).
# tests/docs/check_reference.py compares them with docs/lua and docs/settings.txt, then proves on
# copies of the reference that it catches wrong entries. Each run of the engine gets its own
# temporary game folder and HOME.
set -u

kvn=$(realpath "$1")
lister=$(realpath "$2")
root=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/kvn-reference.XXXXXX")
trap 'rm -rf "$work"' EXIT

# run <side> <what the engine runs under...>: runs the walk game; fails when it wrote no list.
run() {
    local side=$1
    shift
    mkdir -p "$work/$side/home" "$work/$side/game"
    cp -R "$here/walk/." "$work/$side/game/"
    cp -R "$root/ffi" "$work/$side/game/ffi"
    ls "$root"/docs/lua/*.lua > "$work/$side/game/definitions.txt" 2>/dev/null
    (
        cd "$work/$side/game" &&
        HOME="$work/$side/home" XDG_CONFIG_HOME= XDG_DATA_HOME= "$@" \
            -ckvn.game.debug.logging.file.name="$work/$side/kvn.log" -ckvn.game.debug.logging.file.verbosity=6 \
            > "$work/$side/stdout" 2> "$work/$side/stderr"
    )
    local status=$?
    local missing=0
    for list in "${expected[@]}"; do
        [ -f "$work/$side/game/$list" ] || missing=1
    done
    if [ "$status" -ne 0 ] || [ "$missing" -ne 0 ]; then
        echo "The walk game did not list what the engine has ($side run: exit code $status; expected ${expected[*]})"
        echo "---- stdout:"; cat "$work/$side/stdout"
        echo "---- stderr:"; cat "$work/$side/stderr"
        echo "---- log:"; cat "$work/$side/kvn.log" 2>/dev/null
        exit 1
    fi
}

expected=(server.txt syntax.txt)
run server timeout -k 20 240 "$kvn" -s

expected=(client.txt instance.txt)
(
    export ALSOFT_DRIVERS=null
    # The software GL driver's allocations are reported from a module unloaded by then.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    export KVN_STEAM_WORLD="$work/client/game/steam.json" KVN_GOG_WORLD="$work/client/game/gog.json"
    run client bash "$root/tests/run-with-display.sh" timeout -k 20 240 "$kvn"
) || exit 1

nm -D --defined-only "$kvn" | awk '$3 ~ /^kvnC_/ { print $3 }' > "$work/exports.txt"
"$lister" > "$work/settings.txt" || { echo "kvn_list_settings failed"; exit 1; }

python3 "$here/check_reference.py" --root "$root" --prove \
    --server "$work/server/game/server.txt" --client "$work/client/game/client.txt" \
    --instance "$work/client/game/instance.txt" --bindings "$work/server/kvn.log" "$work/client/kvn.log" \
    --syntax "$work/server/game/syntax.txt" --exports "$work/exports.txt" --settings "$work/settings.txt"
