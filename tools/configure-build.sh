#!/usr/bin/env bash
# configure-build.sh BUILD OPTION [CMAKE FLAGS...]
#
# Configures the build folder BUILD only when it must: when it has no cache yet, when OPTION (say
# SULVARA_TESTS; empty for none) is not on in its cache, or when flags are given that the cache does not
# hold yet. So `make`, `make run`, `make test` and `make bench` share one folder without configuring it
# again each time. A new folder starts with neither tests nor benchmarks, which need packages that
# building the program does not. The configure's own output goes into BUILD/configure.log, shown when it
# fails.
set -euo pipefail
build=$1
option=$2
shift 2
cache=$build/CMakeCache.txt

args=()
for off in SULVARA_TESTS SULVARA_BENCH; do
  [ -f "$cache" ] || [ "$off" = "$option" ] || args+=("-D$off=OFF")
done
if [ -n "$option" ] && ! grep -q "^$option:BOOL=ON\$" "$cache" 2>/dev/null; then
  args+=("-D$option=ON")
fi
for flag in "$@"; do
  # -DNAME=VALUE already in the cache as NAME:TYPE=VALUE needs nothing; anything else configures.
  if [[ $flag =~ ^-D([A-Za-z0-9_]+)=(.*)$ ]] && [ -f "$cache" ] &&
     [ "$(sed -n "s/^${BASH_REMATCH[1]}:[A-Z]*=//p" "$cache")" = "${BASH_REMATCH[2]}" ]; then
    continue
  fi
  args+=("$flag")
done
[ ${#args[@]} -eq 0 ] && exit 0

mkdir -p "$build"
echo "Configuring $build ${args[*]}"
if ! cmake -S . -B "$build" "${args[@]}" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
