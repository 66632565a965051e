#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time. Each target keeps its corpus in the build
# folder (BUILD/fuzz-corpus/TARGET, not committed), so that what one run found is where the next begins;
# the seeds in tests/fuzz/corpus/ are added to it on every run.
set -euo pipefail
build=$1
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/tests/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -rn "$seeds"/. "$corpus"/
  log=$(mktemp)
  echo "== $name for ${seconds}s ($(find "$corpus" -type f | wc -l) inputs in $corpus)"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-corpus/$name-" "$corpus" > "$log" 2>&1; then
    tail -40 "$log"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$log" | tail -2
  fi
  rm -f "$log"
done
exit $status
