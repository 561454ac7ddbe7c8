#!/bin/sh
# run.sh [Tallowix arguments]: installs what is missing, builds Tallowix.exe
# and runs it under Wine (on $DISPLAY, or on a virtual display when none is
# set) with its data folder in the build tree, then shows its log. The
# program runs until it is ended; "--exit-after <seconds>" ends it by itself
# (and starts no recovery watchdog): scripts/run.sh --exit-after 10
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLOWIX_BUILD_DIR:-$root/build}
"$root/scripts/setup-deps.sh"
TALLOWIX_BUILD_DIR="$build" "$root/scripts/build.sh" Tallowix
data="$build/run-data"
mkdir -p "$data"
"$root/scripts/with-wine.sh" "$build" \
  wine "$build/bin/Tallowix.exe" --data-dir "Z:$(echo "$data" | tr / '\\')" "$@" || status=$?
log=$(ls -t "$data"/Logs/*.log 2>/dev/null | head -n 1 || true)
if [ -n "$log" ]; then
  echo "--- $log"
  tr -d '\r' <"$log" | sed '/^$/d'
fi
exit "${status:-0}"
