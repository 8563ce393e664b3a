#!/bin/sh
# Installs the Debian packages the build, the app and the test suite need.
# Safe to run repeatedly: it only calls apt-get when something is missing.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config clang-format-14
libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
libbrotli-dev libicu-dev nlohmann-json3-dev libpng-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
hunspell-es
nodejs python3 python3-xlib python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-atspi-2.0 at-spi2-core x11-xkb-utils xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool x11-utils openbox
openssl ca-certificates iproute2 util-linux
librsvg2-bin librsvg2-dev libcairo2-dev
dpkg-dev rpm appstream desktop-file-utils
squashfs-tools libsquashfuse-dev libfuse3-dev fuse3 gperf debootstrap
zlib1g-dev liblzma-dev libzstd-dev liblz4-dev liblzo2-dev
"

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: this system has no apt-get; install the equivalents of these Debian packages by hand:" >&2
  echo "$PACKAGES" | tr -s ' \n' ' ' >&2; echo >&2
  exit 1
fi

missing=""
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in *"install ok installed"*) ;; *) missing="$missing $p" ;; esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
  echo "install-deps: missing packages:$missing; run this script as root (no sudo found)" >&2
  exit 1
fi
echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
