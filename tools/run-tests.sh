#!/usr/bin/env bash
# run-tests.sh BUILD JOBS: runs every test of BUILD with ctest and reports in a few short lines.
#
# ctest pads each result line to its longest test name (over 140 characters here); this keeps its whole
# output in BUILD/Testing/ctest.log and shows instead: a running count on a terminal, each failure (and each
# skipped test, which says why) as it happens with the test's output, and a summary of the test groups (ctest's labels: unit,
# e2e, faults, tools). Exit status: ctest's.
set -uo pipefail
build=$1
jobs=$2
log=$build/Testing/ctest.log
mkdir -p "$build/Testing"
[ -t 1 ] && tty=1 || tty=0

ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 | tee "$log" | awk -v tty="$tty" '
  # A result line: "  12/609 Test  #34: Suite.Name ......   Passed    0.08 sec"
  match($0, /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /) {
    split(substr($0, 1, RLENGTH), count, /[ \/]+/)
    name = substr($0, RLENGTH + 1); sub(/ \.+.*$/, "", name); sub(/ +\*\*\*.*$/, "", name)
    failed = ($0 !~ /(Passed|Skipped) +[0-9.]+ sec *$/)
    skipped = ($0 ~ /Skipped +[0-9.]+ sec *$/)
    if (tty) printf "\r\033[K%s/%s tests", count[2], count[3]
    if (failed || skipped) {
      result = $0; sub(/^.*\.\.+ */, "", result); gsub(/\*+/, "", result); gsub(/ +/, " ", result)
      if (tty) printf "\r\033[K"
      printf "%s %s (%s)\n", failed ? "FAILED" : "SKIPPED", name, result
    }
    showing = failed || skipped
    next
  }
  # The summary at the end, from "100% tests passed" on: shown whole, but the list of failed tests,
  # which the lines above have named already.
  /^[0-9]+% tests passed/ { if (tty) printf "\r\033[K"; summary = 1; showing = 0 }
  /^The following tests FAILED:/ { skipping = 1; next }
  skipping && /^\t/ { next }
  skipping { skipping = 0 }
  summary && NF { print; next }
  # The output of a failed test follows its result line.
  showing && NF { print "    " $0 }
'
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || echo "Every line of the run: $log"
exit "$status"
