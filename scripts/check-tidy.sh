#!/usr/bin/env bash
# Runs clang-tidy over the library's sources with the checks of .clang-tidy,
# using the compile commands of a configured build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
mapfile -t files < <(git ls-files 'src/*.cpp' | grep -v '^src/platform/win32/')
run-clang-tidy-14 -quiet -p "$build" -j "$(nproc)" "${files[@]}" > "$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u
  echo "clang-tidy found problems" >&2
  exit 1
}
echo "clang-tidy: ${#files[@]} files clean"
