#!/bin/sh
# Installs the Debian packages the build, the app and the test suite need.
# Safe to run repeatedly: it only calls apt-get when something is missing. Needs nothing but a
# POSIX shell and apt, so it runs first on a minimal Debian 12 (no make there).
set -eu

PACKAGES="
make build-essential cmake ninja-build pkg-config clang-format-14
libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
libbrotli-dev libicu-dev nlohmann-json3-dev libpng-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
hunspell-es
nodejs python3 python3-xlib python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-atspi-2.0 at-spi2-core x11-xkb-utils xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool x11-utils openbox
openssl ca-certificates iproute2 util-linux
librsvg2-bin librsvg2-dev libcairo2-dev
dpkg-dev file rpm appstream desktop-file-utils
squashfs-tools libsquashfuse-dev libfuse3-dev fuse3 gperf debootstrap
zlib1g-dev liblzma-dev libzstd-dev liblz4-dev liblzo2-dev
"

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: this system has no apt-get; install the equivalents of these Debian packages by hand:" >&2
  echo "$PACKAGES" | tr -s ' \n' ' ' >&2; echo >&2
  exit 1
fi

# A package is there when dpkg has it unpacked and configured: its status word is "installed",
# or "triggers-pending"/"triggers-awaited" (configured, only a trigger of another package still
# to run, as right after an upgrade). Whatever is wanted (install, hold) does not matter;
# an error flag other than "ok" (reinstreq) means it must be installed again.
installed() {
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  set -- $status
  [ "${2:-}" = ok ] || return 1
  case "${3:-}" in installed | triggers-pending | triggers-awaited) return 0 ;; esac
  return 1
}

missing=""
for p in $PACKAGES; do
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
  echo "install-deps: missing packages:$missing; run this script as root (no sudo found)" >&2
  exit 1
fi
echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
# A fresh machine often has another apt running (unattended upgrades): wait for its locks, up to
# LUMETO_APT_LOCK_WAIT seconds, instead of failing at once. apt-get waits for the dpkg locks
# itself (DPkg::Lock::Timeout); `apt-get update` does not wait for the package lists' lock, so
# it is tried again while that lock is what stops it.
wait_s=${LUMETO_APT_LOCK_WAIT:-1800}
deadline=$(($(date +%s) + wait_s))
err=$(mktemp)
trap 'rm -f "$err"' EXIT
said=""
until $SUDO env LC_ALL=C apt-get -o DPkg::Lock::Timeout="$wait_s" update -qq 2> "$err"; do
  if grep -q 'Could not get lock\|Unable to lock' "$err" && [ "$(date +%s)" -lt "$deadline" ]; then
    [ -n "$said" ] || echo "install-deps: another apt holds the package lists; waiting for it" >&2
    said=1
    sleep 3
    continue
  fi
  cat "$err" >&2
  exit 1
done
cat "$err" >&2
# shellcheck disable=SC2086
$SUDO env LC_ALL=C apt-get -o DPkg::Lock::Timeout="$wait_s" install -y -qq --no-install-recommends $missing
