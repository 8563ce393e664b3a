#!/bin/sh
# Runs a command inside a throw-away copy of a system root: an overlay whose changes go to
# <work>/upper, with /proc, /sys, /dev, the X server sockets, a fresh /tmp and <work>/in as /mnt,
# in a private mount namespace, so the root stays as it was and every mount goes when the command
# ends. Then writes the namespace's AppImage mounts that are still there to <work>/left-mounts.
# Usage: in_root.sh <root> <work> <command> [arguments]   (exits with the command's status)
set -eu

if [ "${LUMETO_IN_ROOT:-}" != 1 ]; then
  export LUMETO_IN_ROOT=1
  exec unshare --mount --propagation private "$0" "$@"
fi
unset LUMETO_IN_ROOT
root=$1
work=$2
shift 2

m="$work/merged"
mkdir -p "$work/upper" "$work/work" "$m" "$work/in"
mount -t overlay overlay -o "lowerdir=$root,upperdir=$work/upper,workdir=$work/work" "$m"
mount -t proc proc "$m/proc"
mount --rbind /sys "$m/sys"
mount --rbind /dev "$m/dev"
mount -t tmpfs -o mode=1777 tmpfs "$m/tmp"
mkdir -p "$m/tmp/.X11-unix"
[ -d /tmp/.X11-unix ] && mount --bind /tmp/.X11-unix "$m/tmp/.X11-unix"
mount --bind "$work/in" "$m/mnt"

set +e
chroot "$m" "$@"
status=$?
grep -F '/.mount_' /proc/self/mounts > "$work/left-mounts"
exit $status
