#!/bin/bash
# with-wine.sh BUILD_DIR COMMAND...
# Runs COMMAND with the build's private Wine prefix ready, one wineserver kept
# alive for the whole run, and a virtual display when none is set. Everything
# it started is ended afterwards.
set -euo pipefail

build=$(cd "$1" && pwd)
shift

export WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="-all"
# Wine takes the user's locale from these; the tests expect en-US formats.
# File names on the Unix side are UTF-8 whether or not the en_US locale is
# installed (without it Wine cannot see non-ASCII names).
export LANG=en_US.UTF-8 LC_ALL= LC_CTYPE=C.UTF-8

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 30 display_number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
  rm -f "$fifo"
  export DISPLAY=":$display_number"
fi

# The prefix: made once per build folder, reporting Windows 10, with Wine's
# Tahoma registered so that DirectWrite finds a font, and without winedbg's
# crash dialog (a program that crashes on purpose would wait for it). A
# prefix made by an earlier version of this script (another marker) is made
# again.
ready_marker="$WINEPREFIX/.tallowix-ready-2"
if [ ! -f "$ready_marker" ]; then
  echo "Preparing the Wine prefix in $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  for f in tahoma.ttf tahomabd.ttf; do cp -f "/usr/share/wine/fonts/$f" "$fonts/$f"; done
  key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
  wine reg add "$key" /v 'Tahoma (TrueType)' /d tahoma.ttf /f >/dev/null 2>&1
  wine reg add "$key" /v 'Tahoma Bold (TrueType)' /d tahomabd.ttf /f >/dev/null 2>&1
  wineserver -w
  touch "$ready_marker"
fi

wineserver -p
# Start Wine's own services now, detached from the command's output: they
# outlive the programs that would otherwise start them and would keep the
# command's pipes open.
wineboot </dev/null >/dev/null 2>&1 || true
"$@"
