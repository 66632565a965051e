#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, as many at a time as there are cores (or
# FUZZ_JOBS). Each target keeps its corpus in the build folder (BUILD/fuzz-corpus/TARGET, not committed), so
# that what one run found is where the next begins; the committed corpus in tests/fuzz/corpus/TARGET (the
# merged corpus of the long runs and every finding) is added to it on every run. A target that finds a
# fault leaves the input in BUILD/fuzz-corpus/TARGET-crash-... and its log's end is shown.
#
#   tools/run-fuzzers.sh BUILD [SECONDS] [TARGET...]
#
# FUZZ_JOBS: targets run at a time (default: the number of cores). FUZZ_LOGS: a folder that keeps each
# target's whole log as NAME.log (default: logs are removed, only a failing target's end is shown).
set -euo pipefail
build=$1
seconds=${2:-30}
shift $(($# < 2 ? $# : 2))
jobs=${FUZZ_JOBS:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
# UBSan's findings stop a run like ASan's (by default it reports and goes on, and the run would pass).
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# ASan keeps freed memory poisoned in a quarantine, 256 MiB by default: cycling through that much, a
# target's small allocations land on cold memory, and the page faults took up to half of its time. 64 MiB
# still holds far more than one run frees, so a use after free within a run (and across many) is found.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

# The longest input of each target (-max_len): longer ones reach no code that these do not, and only make
# each run slower. Without it libFuzzer lets inputs grow to the longest of the corpus, at least 4096 bytes.
declare -A max_len=(
  [fuzz_ad_records]=1024       # a form of eight long fields and the records after it
  [fuzz_ad_tool]=1024          # the same input as fuzz_ad_records
  [fuzz_configuration]=512     # the first line is read up to 512 bytes
  [fuzz_form_editor]=1024      # a 300-byte mask and value, and the typist's keys
  [fuzz_form_template]=4096    # 50 form lines of up to 80 bytes
  [fuzz_help_file]=8192        # two of the reader's 4096-byte buffers
  [fuzz_help_roundtrip]=4096   # one reader's buffer: the decompiler and the compiler need no longer file
  [fuzz_help_viewer]=8192
  [fuzz_help_source]=4096      # a source whose file needs two buffers
  [fuzz_journal_replay]=512    # an Ad file of at most seven records and an entry, raw or from its fields
  [fuzz_terminal_input]=1024   # pieces of at most 16 bytes; a pending key is cut at 70
)

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do targets+=("$build/tests/fuzz/$name"); done
else
  for target in "$build"/tests/fuzz/fuzz_*; do [ -x "$target" ] && targets+=("$target"); done
fi

if [ -n "${FUZZ_LOGS:-}" ]; then
  logs=$FUZZ_LOGS
  mkdir -p "$logs"
else
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
fi

# One target: its corpus seeded, its run, its status in LOGS/NAME.status.
run() {
  local target=$1 name corpus seeds
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/tests/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -rn "$seeds"/. "$corpus"/
  local status=0 limit=()
  [ -n "${max_len[$name]:-}" ] && limit=(-max_len="${max_len[$name]}")
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${limit[@]}" \
    -artifact_prefix="$build/fuzz-corpus/$name-" "$corpus" > "$logs/$name.log" 2>&1 || status=$?
  echo "$status" > "$logs/$name.status"
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== $(basename "$target") for ${seconds}s"
  run "$target" &
  running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  if [ "$(cat "$logs/$name.status" 2>/dev/null || echo 1)" != 0 ]; then
    echo "== $name FAILED"
    tail -40 "$logs/$name.log"
    status=1
  else
    printf '== %s: ' "$name"
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$logs/$name.log" | tr '\n' ' '
    grep -E "^#[0-9]+.*(DONE|pulse|NEW|REDUCE)" "$logs/$name.log" | tail -1 | grep -oE "cov: [0-9]+" || echo
  fi
done
exit $status
