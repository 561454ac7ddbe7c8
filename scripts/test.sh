#!/bin/sh
# test.sh [ctest arguments]: installs what is missing, builds everything and
# runs the tests under Wine. Example: scripts/test.sh -L shell
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLOWIX_BUILD_DIR:-$root/build}
"$root/scripts/setup-deps.sh"
# No layer may include a higher one (base < settings < shell < xaml < app).
python3 "$root/scripts/check-layers.py" --self-check
python3 "$root/scripts/check-layers.py" "$root/src"
# The check that the test files of a folder can be compiled together runs
# with the build; here it shows that it still finds a clash.
python3 "$root/scripts/check-unity.py" --self-check
# The images, icon and shader are what their scripts write; the System theme
# defines every key of its table and every resource the taskbar view names.
python3 "$root/scripts/check-resources.py" --self-check
python3 "$root/scripts/check-resources.py"
python3 "$root/scripts/check-theme-keys.py" --self-check
python3 "$root/scripts/check-theme-keys.py"
python3 "$root/scripts/check-selftest.py" --self-check
TALLOWIX_BUILD_DIR="$build" "$root/scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
# The shards share one display and one wineserver, and the tests that use
# desktop-wide state wait for each other: more than four at once only make
# every shard slower.
[ "$jobs" -gt 4 ] && jobs=4
# The shards share one display and one wineserver with the real program's
# runs and other programs' windows: a shard that fails is run once more (its
# first failure stays in the output); a failure that comes again fails the run.
# Then the program's own self-tests run against Tallowix.exe, alone on the
# desktop (scripts/check-selftest.py), each once.
exec "$root/scripts/with-wine.sh" "$build" sh -c '
  build=$1 root=$2 jobs=$3
  shift 3
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --repeat until-pass:2 "$@" &&
    python3 "$root/scripts/check-selftest.py" "$build"' sh "$build" "$root" "$jobs" "$@"
