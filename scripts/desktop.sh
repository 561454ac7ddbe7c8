#!/bin/bash
# desktop.sh BUILD_DIR [--limit SECONDS] [--windows] COMMAND...
# Runs COMMAND on a desktop of its own: a new virtual display and a private
# copy of the build's prepared Wine prefix (scripts/with-wine.sh prepares it),
# so that it has its own wineserver. No other run's windows, foreground, work
# area, appbars, clipboard, hotkeys or named objects reach it, and nothing it
# leaves behind reaches the next run. Everything is removed afterwards.
# With --limit, COMMAND is ended after SECONDS (a guard against a hung run,
# which then still has its desktop taken down) and the exit code is 124.
# With --windows, COMMAND is a Windows program of the build and its exit
# code is the one Windows keeps for it (tests/helpers/report_exit.cpp): the
# Unix status of `wine` can say "killed" for a program that ended well, as
# the wineserver kills a process that winds down slowly on a loaded machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
limit=""
if [ "${1:-}" = "--limit" ]; then
  limit=$2
  shift 2
fi
windows=""
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
. "$root/scripts/wine-env.sh"
template="$build/wineprefix"
if [ ! -f "$template/$wine_prefix_marker" ]; then
  echo "desktop.sh: the Wine prefix $template is not prepared (run scripts/with-wine.sh $build true)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tallowix-desktop.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -d "$work/prefix" ]; then
    WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$work/prefix" wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The copy: the folders of Wine's own DLLs, which nothing writes to, as hard
# links; the users' temporary folders empty (what a program run in the
# template left there, or is writing there now, is no part of it);
# everything else (the registry, the user's folders) as real copies.
prefix="$work/prefix"
copy_tree() {  # copy_tree FROM TO: as cp -a, but the DLL folders linked
  local from=$1 to=$2 entry name
  mkdir -p "$to"
  for entry in "$from"/* "$from"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    case "${from#"$template"}/$name" in
      /drive_c | /drive_c/windows | /drive_c/users) copy_tree "$entry" "$to/$name" ;;
      /drive_c/windows/system32 | /drive_c/windows/syswow64) cp -al "$entry" "$to/$name" ;;
      /drive_c/users/*/Temp) mkdir -p "$to/$name" ;;
      /drive_c/users/*/*) cp -a "$entry" "$to/$name" ;;
      /drive_c/users/*) copy_tree "$entry" "$to/$name" ;;
      *) cp -a "$entry" "$to/$name" ;;
    esac
  done
}
copy_tree "$template" "$prefix"
export WINEPREFIX="$prefix"

start_display
wineserver -p
# Wine's own services, started detached from the command's output: they
# outlive the programs that would otherwise start them and would keep the
# command's pipes open.
wineboot </dev/null >/dev/null 2>&1 || true

if [ -n "$windows" ]; then
  program=$1
  shift
  case "$program" in /*) program="Z:$program" ;; esac
  set -- "$build/wine-exec" "$build/tests/bin/report_exit.exe" "Z:$work/exit-code" "$program" "$@"
fi
status=0
if [ -n "$limit" ]; then
  timeout --kill-after=10 "$limit" "$@" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "desktop.sh: ended after the limit of $limit s: $*" >&2
  fi
else
  "$@" || status=$?
fi
# A failed run says whether its display was still there: a display that
# went away makes every later window fail to be created.
xvfb_state=$(ps -o stat= -p "$xvfb_pid" 2>/dev/null || true)
if [ "$status" -ne 0 ] && { [ -z "$xvfb_state" ] || [ "${xvfb_state#Z}" != "$xvfb_state" ]; }; then
  echo "desktop.sh: the display $DISPLAY (Xvfb, pid $xvfb_pid) had ended before the run did" >&2
fi
if [ -n "$windows" ] && [ "$status" -ne 124 ] && [ -s "$work/exit-code" ]; then
  status=$(cat "$work/exit-code")
  # An exit code beyond a shell's range (an NTSTATUS of a crash) stays a failure.
  [ "$status" -gt 255 ] && status=255
fi
exit "$status"
