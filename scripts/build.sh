#!/bin/sh
# build.sh [TARGET...]: configures (once) and builds into $TALLOWIX_BUILD_DIR
# (default: build/ in the checkout).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLOWIX_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
if [ $# -gt 0 ]; then
  for t in "$@"; do set -- "$@" --target "$t"; shift; done
fi
cmake --build "$build" "$@"
