#!/usr/bin/env bash
# Makes sure the Debian packages named as arguments are installed: installs the missing ones with apt-get
# when run as root, otherwise names the one command to run and fails. Without dpkg-query (not a Debian
# system) it cannot tell: it says so, names the packages, and goes on.
set -euo pipefail
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Cannot check for packages (no dpkg-query here); the build needs the equivalents of: $*" >&2
  exit 0
fi
missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
