#!/usr/bin/env bash
# program-dir.sh SOURCE_TREE
#
# Prints the program directory that `make run` installs into: SULVARA_DIR when set, else ~/sulvara. The
# program directory holds the user's ads, so it must never lie inside the source tree (where `git clean`
# or deleting the checkout would take the ads with it): a SULVARA_DIR inside the tree is refused, and
# when ~/sulvara is the checkout or holds it (cloned as ~/sulvara), ~/sulvara-programm is used instead and
# said once, when it is made.
set -euo pipefail
tree=$(realpath "$1")

inside_tree() {  # is $1 the tree or a folder inside it?
  case "$1/" in "$tree"/*) return 0 ;; *) return 1 ;; esac
}

if [ -n "${SULVARA_DIR:-}" ]; then
  dir=$(realpath -m "$SULVARA_DIR")
  if inside_tree "$dir"; then
    echo "SULVARA_DIR=$SULVARA_DIR lies inside the source tree $tree: your ads would be lost with it." >&2
    echo "Choose a folder outside it, e.g. SULVARA_DIR=\$HOME/sulvara-programm." >&2
    exit 1
  fi
  echo "$dir"
  exit 0
fi

dir=$(realpath -m "$HOME/sulvara")
case "$tree/" in "$dir"/*) holds_tree=1 ;; *) holds_tree=0 ;; esac
if [ $holds_tree = 0 ] && ! inside_tree "$dir"; then
  echo "$dir"
  exit 0
fi
alternative=$(realpath -m "$HOME/sulvara-programm")
if inside_tree "$alternative"; then
  echo "The source tree $tree holds your home folder's ~/sulvara and ~/sulvara-programm." >&2
  echo "Name a program directory outside it: make run SULVARA_DIR=/path/to/folder" >&2
  exit 1
fi
if [ ! -e "$alternative" ]; then
  echo "~/sulvara is this source tree (or holds it), so Sulvara is installed into $alternative;" >&2
  echo "your ads will live there. SULVARA_DIR=/path/to/folder chooses another folder." >&2
fi
echo "$alternative"
