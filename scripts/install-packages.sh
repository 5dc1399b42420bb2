#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing.
set -euo pipefail
# Two checks run side by side on one machine would otherwise race for the
# package manager's lock: the second waits, then finds the packages there.
exec 9>"${TMPDIR:-/tmp}/qdstack-install-packages.lock"
flock 9
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
