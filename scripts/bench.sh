#!/bin/sh
# bench.sh [NAME...]: builds the benchmarks (a Release build in build-bench/)
# and runs them under Wine; with names, only bench/<NAME>.cpp.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLOWIX_BENCH_DIR:-$root/build-bench}
"$root/scripts/setup-deps.sh"
TALLOWIX_BUILD_DIR="$build" \
  TALLOWIX_CONFIGURE_FLAGS="-DTALLOWIX_BUILD_TESTS=OFF -DTALLOWIX_BUILD_BENCH=ON ${TALLOWIX_CONFIGURE_FLAGS:-}" \
  "$root/scripts/build.sh"
if [ $# -eq 0 ]; then
  set -- $(cd "$build/bench" && ls bench_*.exe | sed 's/^bench_//; s/\.exe$//')
fi
for name in "$@"; do
  echo "== $name"
  "$root/scripts/with-wine.sh" "$build" wine "$build/bench/bench_$name.exe"
done
