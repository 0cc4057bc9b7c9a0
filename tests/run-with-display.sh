#!/usr/bin/env bash
# Runs a test command on a private Xvfb server (Mesa's software OpenGL), for tests that open
# windows or GL contexts. Each run gets its own server: Xvfb picks a free display number itself
# (-displayfd), so parallel ctest jobs never race for one, and the server ends with the command.
# -noreset: without it the server resets whenever its last client disconnects, and a client that
# connects during that reset (SFML closes and reopens its display) is refused. The engine's client
# holds a connection of its own for its whole run and needs no -noreset (app/KVNClientTest runs it
# on a server without it), but test programs make windows and contexts through SFML directly.
# Listing the tests (gtest discovery at build time) needs no display.
set -uo pipefail
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac
command -v Xvfb >/dev/null || { echo "run-with-display: Xvfb is not installed (scripts/setup.sh)" >&2; exit 1; }
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$numberFile" 2>/dev/null &
server=$!
cleanup() { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$numberFile"; }
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM
for _ in $(seq 1 400); do
  grep -q '^[0-9][0-9]*$' "$numberFile" && break
  kill -0 "$server" 2>/dev/null || { echo "run-with-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.025
done
grep -q '^[0-9][0-9]*$' "$numberFile" || { echo "run-with-display: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$numberFile")"
# The leak checker's exit scan walks the dynamic thread-local storage of every thread; with the GL
# driver's libraries opened at run time it now and then meets a stale range there and its tracer
# dies on SIGSEGV ("Tracer caught signal 11"), failing a test that passed. The engine keeps no
# owning pointer only in thread-local storage, so these programs are leak-checked without it.
export LSAN_OPTIONS="use_tls=0:suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-display.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset WAYLAND_DISPLAY
"$@"
