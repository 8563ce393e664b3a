#!/bin/sh
# Runs a command on a private X server (display number chosen by the server itself, so parallel
# runs cannot race for one) inside a private D-Bus session bus.
set -eu
dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
read -r number <"$dir/display" || { cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
