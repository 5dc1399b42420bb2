#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.c')
clang-format-14 --dry-run --Werror "${files[@]}"
echo "formatting: ${#files[@]} files clean"
