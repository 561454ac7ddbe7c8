#!/bin/sh
# Installs what building and testing Tallowix needs on Debian 12, when it is
# missing. Safe to run again: it installs nothing that is already there.
set -eu

packages="cmake ninja-build python3 g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 xvfb xauth fonts-wine nlohmann-json3-dev libfmt-dev googletest"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1; then
  echo "Not running as root: using sudo for apt-get."
  run="sudo"
else
  echo "Not running as root and sudo is missing: as root, run" >&2
  echo "  apt-get install -y$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! $run apt-get install -y --no-install-recommends $missing; then
  $run apt-get update
  $run apt-get install -y --no-install-recommends $missing
fi
