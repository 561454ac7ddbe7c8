#!/bin/bash
# bench.sh [NAME...]: builds the benchmarks (a Release build in build-bench/,
# or $TALLOWIX_BENCH_DIR) and runs them under Wine; with names, only
# bench/<NAME>.cpp. Each benchmark prints its goals as lines
#   goal | <benchmark>: <what> | <figure> | <goal> | met (or missed)
# and exits non-zero when it missed one. At the end one table shows every
# goal of every benchmark run with its figure and verdict; the script exits
# non-zero when a goal was missed, a benchmark failed, ran longer than
# $TALLOWIX_BENCH_LIMIT seconds (default 1800) or stated no goal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALLOWIX_BENCH_DIR:-$root/build-bench}
limit=${TALLOWIX_BENCH_LIMIT:-1800}
"$root/scripts/setup-deps.sh"
TALLOWIX_BUILD_DIR="$build" \
  TALLOWIX_CONFIGURE_FLAGS="-DTALLOWIX_BUILD_TESTS=OFF -DTALLOWIX_BUILD_BENCH=ON ${TALLOWIX_CONFIGURE_FLAGS:-}" \
  "$root/scripts/build.sh"
if [ $# -eq 0 ]; then
  set -- $(cd "$build/bench" && ls bench_*.exe | sed 's/^bench_//; s/\.exe$//')
fi
rows=$(mktemp)
output=$(mktemp)
trap 'rm -f "$rows" "$output"' EXIT
for name in "$@"; do
  echo "== $name"
  code=0
  timeout --kill-after=60 "$limit" \
    "$root/scripts/with-wine.sh" "$build" wine "$build/bench/bench_$name.exe" 2>&1 | tee "$output" || code=$?
  goals=$(grep -a '^goal | ' "$output" | tr -d '\r' || true)
  if [ -n "$goals" ]; then
    printf '%s\n' "$goals" | cut -d'|' -f2- >>"$rows"
  fi
  if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
    printf ' %s: the whole run | ran longer than %s s | - | failed\n' "$name" "$limit" >>"$rows"
  elif [ -z "$goals" ]; then
    printf ' %s: no goal stated | exit code %s | - | failed\n' "$name" "$code" >>"$rows"
  elif [ "$code" -ne 0 ] && ! printf '%s\n' "$goals" | grep -q '| missed$'; then
    printf ' %s: the whole run | exit code %s | - | failed\n' "$name" "$code" >>"$rows"
  fi
done
echo
echo "== goals"
awk -F' [|] ' '
  BEGIN { n = 1; w[1] = "benchmark: what"; f[1] = "figure"; g[1] = "goal"; v[1] = "verdict"; a = 15; b = 6; c = 4 }
  { sub(/^ /, ""); n++; w[n] = $1; f[n] = $2; g[n] = $3; v[n] = $4
    if (length($1) > a) a = length($1); if (length($2) > b) b = length($2); if (length($3) > c) c = length($3) }
  END { for (i = 1; i <= n; i++) printf "%-*s  %*s  %-*s  %s\n", a, w[i], b, f[i], c, g[i], v[i] }
' "$rows"
missed=$(grep -c -v '| met$' "$rows" || true)
if [ "$missed" -gt 0 ]; then
  echo "$missed of $(wc -l <"$rows") missed or failed"
  exit 1
fi
echo "all $(wc -l <"$rows") met"
