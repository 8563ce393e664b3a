#!/bin/sh
# The optimised build types that `make test` builds nothing of otherwise: `make run`'s
# RelWithDebInfo and MinSizeRel, each configured with warnings as errors and built as far as
# the app (its tests are the sanitizer build's). Release is built by the package tests.
# Usage: build_types.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2
mkdir -p "$work"
jobs=${LUMETO_BUILD_JOBS:-$(nproc)}  # it runs alone (RUN_SERIAL)
for type in RelWithDebInfo MinSizeRel; do
  dir="$work/$type"
  cmake -S "$source_dir" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DLUMETO_WERROR=ON \
    -DLUMETO_SANITIZE=OFF -DLUMETO_TESTS=OFF > "$work/$type.configure.log" 2>&1 ||
    { cat "$work/$type.configure.log" >&2; exit 1; }
  if ! cmake --build "$dir" -j "$jobs" --target lumeto-desktop > "$work/$type.build.log" 2>&1; then
    grep -E "error|warning" "$work/$type.build.log" | head -n 40 >&2
    echo "build_types: the $type build failed (log: $work/$type.build.log)" >&2
    exit 1
  fi
  echo "$type: built warning-clean"
done
