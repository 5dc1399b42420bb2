#!/usr/bin/env bash
# The first thing to run: on a fresh Debian machine it installs what the
# build needs, builds the library and the demo, and runs the demo, which
# tells on stdout what happens on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake ninja-build g++ libtinyxml-dev googletest libgtest-dev
cmake --preset release >/dev/null
cmake --build --preset release
cd build/release/examples
# The library's thread start lines begin with "##"; the demo's own lines do not.
./qdstack_demo | grep -v '^##'
