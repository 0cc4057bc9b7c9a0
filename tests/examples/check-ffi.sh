#!/usr/bin/env bash
# An example game keeps its own copies of the engine's FFI headers, as a game does; checks that
# each copy still matches the engine's header of the same name, so that the two never drift.
#
#   check-ffi.sh <example's ffi folder> <engine's ffi folder>
set -u
copies=$1
engine=$2
status=0
found=0
for copy in "$copies"/*.h; do
    [ -e "$copy" ] || continue
    found=1
    name=$(basename "$copy")
    if [ ! -f "$engine/$name" ]; then
        echo "$copy: the engine has no header $name any more"
        status=1
    elif ! cmp -s "$copy" "$engine/$name"; then
        echo "$copy differs from $engine/$name; copy the engine's header over it:"
        diff -u "$engine/$name" "$copy"
        status=1
    fi
done
[ "$found" -eq 1 ] || { echo "$copies holds no header"; status=1; }
exit $status
