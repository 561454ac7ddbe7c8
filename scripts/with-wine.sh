#!/bin/bash
# with-wine.sh BUILD_DIR COMMAND...
# Runs COMMAND with the build's private Wine prefix ready, one wineserver kept
# alive for the whole run, and a virtual display when none is set. Everything
# it started is ended afterwards. (The tests do not run this way: each of
# their shards gets a desktop of its own, see desktop.sh.)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
. "$root/scripts/wine-env.sh"
export WINEPREFIX="$build/wineprefix"

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  start_display
fi
prepare_wine_prefix "$WINEPREFIX"

wineserver -p
# Start Wine's own services now, detached from the command's output: they
# outlive the programs that would otherwise start them and would keep the
# command's pipes open.
wineboot </dev/null >/dev/null 2>&1 || true
"$@"
