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
python3 "$root/scripts/test-shards.py" --self-check
# The Wine prefix that every test shard's desktop copies, made once.
"$root/scripts/with-wine.sh" "$build" true
# Each shard runs on a desktop of its own (scripts/desktop.sh), so the
# shards run side by side, as many at once as there are cores, the longest
# first; the program's own self-tests against Tallowix.exe
# (scripts/check-selftest.py) run beside them on a desktop of their own.
# Nothing is run again: a test that fails once fails the run.
jobs=$(nproc 2>/dev/null || echo 2)
exec ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" "$@"
