#!/bin/sh
# Fails when a tracked C++ file differs from what `make format` would make of it. The formatter
# is the one tools/install-deps.sh installs, by name, so that its version is pinned.
set -eu
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' '*.h' '*.cc' | xargs -0 clang-format-14 --dry-run --Werror
