# wine-env.sh: sourced by the scripts that run Windows programs of a build.
# The environment every run under Wine shares; the caller sets WINEPREFIX.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="-all"
# Wine takes the user's locale from these; the tests expect en-US formats.
# File names on the Unix side are UTF-8 whether or not the en_US locale is
# installed (without it Wine cannot see non-ASCII names).
export LANG=en_US.UTF-8 LC_ALL= LC_CTYPE=C.UTF-8

# The file a prepared prefix holds; another name marks an older preparation.
wine_prefix_marker=.tallowix-ready-4

# prepare_wine_prefix PREFIX: makes the prefix once (a later call with the
# same marker does nothing): reporting Windows 10, with the fonts Windows
# always has that the views rely on registered (Wine's Tahoma, so that
# DirectWrite finds a font, and Marlett for the menu arrows, check marks and
# scroll arrows), and without Wine's debugger: a program that crashes ends at
# once (its own log has its stack), where winedbg would first load every
# module's symbols for its backtrace (about 45 s a crash, and the crash
# tests crash on purpose). A prefix made by an earlier version of this
# script (another marker) is made again. Uses and ends the prefix's own
# wineserver; needs a DISPLAY.
prepare_wine_prefix() {
  local prefix=$1
  local marker="$prefix/$wine_prefix_marker"
  [ -f "$marker" ] && return 0
  echo "Preparing the Wine prefix in $prefix"
  rm -rf "$prefix"
  (
    export WINEPREFIX="$prefix"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # A debugger that cannot be started: the crashed process ends with its
    # exception's code.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
      /d 'C:\windows\system32\no-debugger.exe %ld %ld' /f >/dev/null 2>&1
    local fonts="$prefix/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
    local file name
    for entry in "tahoma.ttf:Tahoma (TrueType)" "tahomabd.ttf:Tahoma Bold (TrueType)" \
                 "marlett.ttf:Marlett (TrueType)"; do
      file=${entry%%:*}
      name=${entry#*:}
      cp -f "/usr/share/wine/fonts/$file" "$fonts/$file"
      wine reg add "$key" /v "$name" /d "$file" /f >/dev/null 2>&1
    done
    wineserver -w
  )
  touch "$marker"
}

# start_display: starts a virtual display of its own (1280 x 800) and sets
# DISPLAY and xvfb_pid; the caller kills it.
start_display() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local display_number=""
  read -r -t 60 display_number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$display_number" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display_number"
}
