#!/usr/bin/env bash
# Where `make run` installs: never inside the source tree, and a newcomer's first run is never refused.
# Runs tools/program-dir.sh with a scratch home folder for each way the sources may have been cloned.
set -uo pipefail
script=$1/tools/program-dir.sh
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failures=0

# expect NAME TREE [SULVARA_DIR] -- WANTED (a folder, or "refused")
expect() {
  local name=$1 tree=$2 dir=$3 wanted=$4 got
  mkdir -p "$tree"
  if got=$(HOME=$home SULVARA_DIR=$dir "$script" "$tree" 2>/dev/null); then :; else got=refused; fi
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: $name: got $got, wanted $wanted"
    failures=$((failures + 1))
  fi
}

expect "cloned elsewhere"              "$home/src/sulvara"      ""                   "$home/sulvara"
expect "cloned as ~/sulvara"           "$home/sulvara"          ""                   "$home/sulvara-programm"
expect "cloned inside ~/sulvara"       "$home/sulvara/git/sv"   ""                   "$home/sulvara-programm"
expect "SULVARA_DIR outside the tree"  "$home/src/sulvara"      "$home/ads"          "$home/ads"
expect "SULVARA_DIR inside the tree"   "$home/src/sulvara"      "$home/src/sulvara/x" refused
expect "SULVARA_DIR is the tree"       "$home/src/sulvara"      "$home/src/sulvara"  refused
expect "SULVARA_DIR a sibling"         "$home/src/sulvara"      "$home/src/sulvara2" "$home/src/sulvara2"

# The first time ~/sulvara-programm is chosen it is said, later not.
rm -rf "$home/sulvara-programm"
said=$(HOME=$home "$script" "$home/sulvara" 2>&1 >/dev/null)
mkdir -p "$home/sulvara-programm"
again=$(HOME=$home "$script" "$home/sulvara" 2>&1 >/dev/null)
if [ -z "$said" ] || [ -n "$again" ]; then
  echo "FAILED: the change of folder is said once: first \"$said\", then \"$again\""
  failures=$((failures + 1))
fi
exit $((failures > 0))
