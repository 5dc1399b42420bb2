#!/usr/bin/env bash
# Places Debian's patched TinyXML source in the folder given, for builds that
# compile it themselves (the Windows build). The source list is derived from
# the machine's own package sources and kept private to this download.
set -euo pipefail
dest=$1
work=$(dirname "$dest")/tinyxml-download
rm -rf "$work" && mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/sources.list.d"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] && sed 's/^Types: deb$/Types: deb deb-src/' "$f" > "$work/sources.list.d/$(basename "$f")"
done
if [ -s /etc/apt/sources.list ]; then
  grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$work/sources.list.d/base.list" || true
fi
opts=(-o Dir::Etc::SourceParts="$work/sources.list.d" -o Dir::Etc::SourceList=/dev/null
      -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
apt-get "${opts[@]}" update -qq
(cd "$work" && apt-get "${opts[@]}" source -qq tinyxml)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'tinyxml-*' | head -1)
[ -f "$src/tinyxml.h" ] || { echo "no TinyXML source found" >&2; exit 1; }
rm -rf "$dest" && mv "$src" "$dest"
rm -rf "$work"
