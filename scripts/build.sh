#!/bin/sh
# build.sh [TARGET...]: configures (once) and builds into $TALLOWIX_BUILD_DIR
# (default: build/ in the checkout). $TALLOWIX_CONFIGURE_FLAGS, when set, adds
# options to that first configure (e.g. -DTALLOWIX_BUILD_BENCH=ON).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLOWIX_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  # shellcheck disable=SC2086 # the flags are split into words on purpose
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${TALLOWIX_CONFIGURE_FLAGS:-}
fi
if [ $# -gt 0 ]; then
  for t in "$@"; do set -- "$@" --target "$t"; shift; done
fi
cmake --build "$build" "$@"
