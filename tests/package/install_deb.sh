#!/bin/sh
# Installs a Debian package with apt, resolving its dependencies from the machine's package
# lists (there is no network, so nothing is downloaded), and starts the installed app until its
# window shows.
# /usr, /etc and /var are throw-away overlays of a private mount namespace, so the machine is
# left exactly as it was; the namespace has no network either.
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
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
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

Xvfb :97 -nolisten tcp > /dev/null 2>&1 &
export DISPLAY=:97 NO_AT_BRIDGE=1 HOME="$work/home"
mkdir -p "$HOME"
dbus-run-session -- "$installed" > "$work/app.log" 2>&1 &
i=0
until xdotool search --name "^$title\$" > /dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 600 ]; then
    echo "the installed app showed no window:"; cat "$work/app.log"; exit 1
  fi
  sleep 0.1
done
echo "window shown: $title"
