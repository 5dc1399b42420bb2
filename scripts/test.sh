#!/usr/bin/env bash
# Builds the library and runs its tests; on a fresh Debian machine it first
# installs what the build needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake ninja-build g++ libtinyxml-dev googletest libgtest-dev
cmake --preset release
cmake --build --preset release
ctest --preset release
