#!/bin/sh
# Fails when one of our C or C++ files differs from what `make format` would make of it; with
# --fix, formats them in place (what `make format` runs). The files are found in the tree itself,
# so a copy without git metadata is checked the same: every .c, .h, .cc, .cpp and .hpp file
# outside build folders and hidden folders (the AppImage runtime's C included). The formatter is
# the one tools/install-deps.sh installs, by name, so that its version is pinned.
set -eu
cd "$(dirname "$0")/.."
mode="--dry-run --Werror"
[ "${1:-}" = --fix ] && mode="-i"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find . \( -path ./build -o -path './build-*' -o -name '.?*' \) -prune -o -type f \
  \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o -name '*.cpp' -o -name '*.hpp' \) -print0 > "$list"
if [ ! -s "$list" ]; then
  echo "check_format: no C or C++ files found under $(pwd)" >&2
  exit 1
fi
# shellcheck disable=SC2086
xargs -0 clang-format-14 $mode < "$list"
