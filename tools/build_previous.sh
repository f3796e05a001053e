#!/bin/sh
# Builds the program as it was before recovery blocks (or at COMMIT) from this
# repository's history into DIR, and prints the binary's path: the end-to-end tests
# decode a block file with recovery blocks with it (QV27_PREVIOUS_BINARY).
# Usage: tools/build_previous.sh [COMMIT [DIR]]
set -eu
commit=${1:-b4e2d28}
dir=${2:-build-previous}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
rm -rf "$dir/src"
mkdir -p "$dir/src"
git -C "$(dirname "$0")/.." archive "$commit" | tar -x -C "$dir/src"
cmake -S "$dir/src" -B "$dir/build" -G Ninja -DQV27_TESTS=OFF -DQV27_BENCH=OFF >/dev/null
cmake --build "$dir/build" --target qv27 >/dev/null
echo "$dir/build/qv27"
