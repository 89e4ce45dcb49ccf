#!/usr/bin/env bash
# Installs everything SONAPAD's build, player and tests need on Debian: the packages of
# setup/debian-packages.txt, and the npm packages of the emulator check. As root it runs apt-get
# itself, as a user through sudo. A second run installs nothing and is quick.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' setup/debian-packages.txt)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
# npm, from Debian's nodejs and npm packages, unless the machine has one already: a nodejs
# package that ships its own npm conflicts with Debian's npm package.
if ! command -v npm >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi
# The npm packages of the emulator check and of the page (its synthesizer and its tests' browser
# driver), as the lock files pin them; again only when a lock file changed.
for folder in tests/pc98_emulator web; do
  stamp=$folder/node_modules/.installed-from-lock
  if ! cmp -s "$folder/package-lock.json" "$stamp"; then
    (cd "$folder" && npm ci --no-audit --no-fund)
    cp "$folder/package-lock.json" "$stamp"
  fi
done
