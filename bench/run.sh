#!/usr/bin/env bash
# Runs the benchmarks of a build: the running program beside `dialog --form` (start-up, bytes, memory),
# the Ad file tool beside iconv and cat, then the hot paths with Google Benchmark.
set -euo pipefail
build=${1:-build}
runs=${RUNS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build"/dist/. "$work"/
echo "== The running program beside its peer"
"$build"/bench/tty_bench "$work" "$build"/bench/floor_program "$runs"
echo
echo "== sulvara-ads beside iconv and cat"
"$build"/bench/ads_bench "$build"/dist/sulvara-ads "$build"/dist/Sulvara.use
for bench in "$build"/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo
  echo "== $(basename "$bench")"
  "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
done
