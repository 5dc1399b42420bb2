#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds the demo against
# the installed copy alone, once through the CMake package and once through
# pkg-config, then runs both. Usage: scripts/check-install.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh pkg-config
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The installed headers stand on their own: none names a header of the
# library's dependencies or its sources.
if grep -rEl '#include +[<"](tinyxml|msg/|stack/|base/|platform/)' "$prefix/include"; then
  echo "an installed header includes a private one" >&2
  exit 1
fi

cmake -S examples/installed -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
(cd "$work" && "$work/cmake/qdstack_demo" >/dev/null)
echo "find_package(qdstack): the demo built against $prefix passed"

libdir=$(dirname "$(find "$prefix" -name qdstack.pc)")/..
read -ra flags <<<"$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs qdstack)"
cc -std=c99 -Wall -Wextra -Wpedantic -Werror examples/demo.c -o "$work/demo-pc" \
  "${flags[@]}" -pthread -Wl,-rpath,"$libdir"
(cd "$work" && "$work/demo-pc" >/dev/null)
echo "pkg-config qdstack: the demo built against $prefix passed"

# The README's host compiles against the installed copy.
# shellcheck disable=SC2016 # the fences are literal
sed -n '/^```c$/,/^```$/p' README.md | sed '1d;$d' > "$work/host.c"
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$work/host.c" -o "$work/host" \
  "${flags[@]}"
echo "the README's host compiles against $prefix"
