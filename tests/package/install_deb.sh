#!/bin/sh
# Installs a Debian package with apt, resolving its dependencies from the machine's package
# lists (there is no network, so nothing is downloaded), and starts the installed app until its
# window shows.
# /usr, /etc and /var are throw-away overlays of a private mount namespace, so the machine is
# left exactly as it was; the namespace has no network either. The X server takes a free display
# number; it and the app (with its D-Bus session, in a process group of its own) are ended by the
# IDs recorded when they started, and printed as "started: xvfb=<pid> app=<process group>".
# Usage: install_deb.sh <package.deb> <executable name> <window title>
set -eu

if [ "${LUMETO_INSTALL_SANDBOX:-}" != 1 ]; then
  export LUMETO_INSTALL_SANDBOX=1
  exec unshare --net --mount --propagation private "$0" "$@"
fi

deb=$(realpath "$1")
program=$2
title=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeto-install.XXXXXX")
xvfb_pid=""
app_group=""

alive() {  # alive <pid>: running, not merely waiting to be reaped
  [ -r "/proc/$1/stat" ] && ! sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | grep -q '^Z'
}

stop() {  # stop <pid> <kill target>: TERM, up to 5 s for <pid> to end, then KILL; then reap
  kill -TERM "$2" 2>/dev/null || true
  i=0
  while alive "$1" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  kill -KILL "$2" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

cleanup() {
  [ -n "$app_group" ] && stop "$app_group" "-$app_group"
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid" "$xvfb_pid"
  for dir in var etc usr; do umount -l "/$dir" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

cp "$deb" "$work/"
ip link set lo up

for dir in usr etc var; do
  mkdir -p "$work/$dir.upper" "$work/$dir.work"
  mount -t overlay overlay \
    -o "lowerdir=/$dir,upperdir=$work/$dir.upper,workdir=$work/$dir.work" "/$dir"
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -o Dpkg::Use-Pty=0 \
  "$work/$(basename "$deb")" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
dpkg-query -W -f '${Status}\n' "$(dpkg-deb -f "$deb" Package)" | grep -qx 'install ok installed'
installed=$(command -v "$program")
echo "installed: $installed"

# Xvfb writes the display number it took once it accepts connections.
Xvfb -displayfd 3 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
xvfb_pid=$!
i=0
until [ -n "$(cat "$work/display" 2>/dev/null)" ]; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! alive "$xvfb_pid"; then echo "Xvfb did not start"; exit 1; fi
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")" NO_AT_BRIDGE=1 HOME="$work/home"
mkdir -p "$HOME"
# setsid makes the app, its D-Bus daemon and the engine's processes one group, ended together.
# A background job of a non-interactive shell leads no group, so setsid runs in place: $! is
# the new group's ID.
setsid dbus-run-session -- "$installed" > "$work/app.log" 2>&1 &
app_group=$!
echo "started: xvfb=$xvfb_pid app=$app_group"
# A minute at most, each look bounded: an X server that stops answering must not hang the test.
deadline=$(($(date +%s) + 60))
until timeout 5 xdotool search --name "^$title\$" > /dev/null 2>&1; do
  if ! alive "$app_group" || ! alive "$xvfb_pid" || [ "$(date +%s)" -gt "$deadline" ]; then
    echo "the installed app showed no window:"; cat "$work/app.log"; exit 1
  fi
  sleep 0.1
done
echo "window shown: $title"
