#!/bin/sh
# Makes, once, a minimal Debian 13 root in which the package tests run what this build produced
# on a newer system than the one it was built on: the engine, FUSE and D-Bus from Debian's
# archive, nothing of ours. Later runs reuse it: it is kept outside the checkout (the directory
# LUMETO_TEST_CACHE, /var/cache/lumeto-tests by default), named after what it holds, and using
# it needs no network. Only making it does.
# Usage: debian13_root.sh [--path | --mirror]    prints the root's directory (--path: without
#        making it; --mirror: prints the archive it would be made from instead)
set -eu

suite=trixie
cache=${LUMETO_TEST_CACHE:-/var/cache/lumeto-tests}
# dbus-user-session provides the session bus that dconf asks for by a virtual name, which
# debootstrap's resolver does not fill in by itself.
packages="libwebkit2gtk-4.1-0 fuse3 dbus dbus-user-session"
key=$(printf '%s %s 1\n' "$suite" "$packages" | sha256sum | cut -c1-12)
root="$cache/debian13-root-$key"

# The archive is the one this machine's apt uses for Debian, read by apt itself from
# sources.list and sources.list.d (one-line and deb822 alike): the source whose Release file says
# Origin and Label "Debian" (Debian's main archive, not its security archive), or, before the
# first apt-get update, the one that carries this system's own release. LUMETO_DEBIAN_MIRROR
# overrides it.
archive() {
  if [ -n "${LUMETO_DEBIAN_MIRROR:-}" ]; then echo "$LUMETO_DEBIAN_MIRROR"; return; fi
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  format='$(TARGET_OF)|$(ORIGIN)|$(LABEL)|$(RELEASE)|$(REPO_URI)'
  # Without --no-release-info only sources with a downloaded Release file are listed.
  found=$(apt-get indextargets --format "$format" 'Created-By: Packages' 2>/dev/null |
    awk -F'|' '$1 == "deb" && $2 == "Debian" && $3 == "Debian" { print $5; exit }') || found=
  [ -n "$found" ] || found=$(apt-get indextargets --no-release-info --format "$format" \
    'Created-By: Packages' 2>/dev/null |
    awk -F'|' -v codename="$codename" '$1 == "deb" && codename != "" && $4 == codename { print $5; exit }') ||
    found=
  echo "$found"
}

if [ "${1:-}" = --path ]; then echo "$root"; exit 0; fi
if [ "${1:-}" = --mirror ]; then archive; exit 0; fi

mkdir -p "$cache"
# One maker at a time; a second run waits and then finds the root made.
exec 9> "$cache/debian13.lock"
flock 9
# A root found made is marked used now: its test may wait for a free slot before it starts.
if [ -e "$root.ok" ]; then touch "$root.ok"; echo "$root"; exit 0; fi

# Roots made for other package lists go (each takes about a gigabyte), unless another run may
# still want one: its test holds the root's directory locked (shared) while it runs, and a root
# marked used in the last two hours may have a test still waiting to start.
for old in "$cache"/debian13-root-*; do
  case "$old" in "$root"|"$root".*|*.ok) continue ;; esac
  [ -d "$old" ] || continue
  if [ -e "$old.ok" ] && [ -n "$(find "$old.ok" -mmin -120)" ]; then continue; fi
  flock -n -x "$old" true || continue
  rm -f "$old.ok"
  rm -rf --one-file-system "$old"
done
# Marks of roots already gone.
for mark in "$cache"/debian13-root-*.ok; do
  [ -e "$mark" ] && [ ! -d "${mark%.ok}" ] && rm -f "$mark"
done
rm -rf --one-file-system "$root"
new=$(mktemp -d "$cache/debian13-new.XXXXXX")
trap 'rm -rf --one-file-system "$new"' EXIT

mirror=$(archive)
if [ -z "$mirror" ]; then
  echo "debian13_root: apt on this machine names no Debian archive; set LUMETO_DEBIAN_MIRROR" >&2
  exit 1
fi
# A proxy that apt is configured with is debootstrap's too.
eval "$(apt-config shell apt_http_proxy Acquire::http::Proxy apt_https_proxy Acquire::https::Proxy)"
[ -z "${http_proxy:-}" ] && [ -n "${apt_http_proxy:-}" ] && [ "$apt_http_proxy" != DIRECT ] &&
  export http_proxy="$apt_http_proxy"
[ -z "${https_proxy:-}" ] && [ -n "${apt_https_proxy:-}" ] && [ "$apt_https_proxy" != DIRECT ] &&
  export https_proxy="$apt_https_proxy"

echo "debian13_root: making $root from $mirror (a few minutes)" >&2
# In a private mount namespace whatever debootstrap mounts inside the root goes with it.
if ! unshare --mount --propagation private debootstrap --variant=minbase \
    --include="$(echo $packages | tr ' ' ,)" "$suite" "$new/root" "$mirror" > "$new/log" 2>&1
then
  tail -n 20 "$new/log" >&2
  tail -n 40 "$new/root/debootstrap/debootstrap.log" >&2 2>/dev/null || true
  exit 1
fi
audit=$(chroot "$new/root" dpkg --audit)
if [ -n "$audit" ]; then echo "debian13_root: packages left unconfigured:" >&2; echo "$audit" >&2; exit 1; fi
chroot "$new/root" apt-get clean
mv "$new/root" "$root"
touch "$root.ok"
echo "$root"
