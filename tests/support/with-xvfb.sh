#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server (1280x720, 24 bits) started for it
# alone, and stops the server afterwards. The server picks a free display number itself
# (-displayfd), so any number of these may start at once, which xvfb-run -a cannot promise.
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/kvn-xvfb.XXXXXX") || exit 1
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
pid=$!
# The server writes its display number once it accepts connections; it closes the pipe
# without a number when it fails to start.
number=
read -r -t 60 number <"$dir/display"
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
exit $?
