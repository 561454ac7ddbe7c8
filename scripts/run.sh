#!/bin/sh
# run.sh [Tallowix arguments]: installs what is missing, builds Tallowix.exe
# and runs it under Wine (on $DISPLAY, or on a virtual display when none is
# set) on Wine's own desktop with its taskbar ("wine explorer
# /desktop=shell,1280x800"), beside a stand-in for the desktop's shell so
# that Wine's taskbar is the Explorer taskbar that Tallowix hides and gives
# back. The stand-in also tells Tallowix of windows shown, closed, activated,
# renamed and flashed, as Windows' shell hook does and Wine's does not, so
# that windows opened after the start get their task buttons; it is a helper
# for Wine (tests/helpers/shell_stand_in.cpp), not part of Tallowix.exe.
# Its data folder is build/run-data; its settings file is made once with the
# "System" theme and the English language (and never written over by this
# script). The log is shown when the program ends. The program runs
# until it is ended (its menu's Exit); "--exit-after <seconds>" ends it by
# itself (and starts no recovery watchdog): scripts/run.sh --exit-after 10
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLOWIX_BUILD_DIR:-$root/build}
"$root/scripts/setup-deps.sh"
TALLOWIX_BUILD_DIR="$build" "$root/scripts/build.sh" Tallowix shell_stand_in
data="$build/run-data"
mkdir -p "$data"
if [ ! -e "$data/settings.json" ]; then
  printf '{\n  "Theme": "System",\n  "Language": "English"\n}\n' >"$data/settings.json"
fi
windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
# The stand-in sets the shell window, watches the desktop's windows, starts
# Tallowix, waits for it and ends with its exit code; Wine's explorer makes
# the desktop and waits for it.
"$root/scripts/with-wine.sh" "$build" \
  wine explorer /desktop=shell,1280x800 "$(windows_path "$build/tests/bin/shell_stand_in.exe")" \
  --watch --run "$(windows_path "$build/bin/Tallowix.exe")" --data-dir "$(windows_path "$data")" "$@" ||
  status=$?
log=$(ls -t "$data"/Logs/*.log 2>/dev/null | head -n 1 || true)
if [ -n "$log" ]; then
  echo "--- $log"
  tr -d '\r' <"$log" | sed '/^$/d'
fi
exit "${status:-0}"
