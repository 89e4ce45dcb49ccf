#!/usr/bin/env bash
# Installs everything SONAPAD's build, player and tests need on Debian: the packages of
# setup/debian-packages.txt, and the npm packages of each folder of setup/npm-folders.txt as its
# package-lock.json pins them. As root it runs apt-get itself, as any other user through sudo.
# What is there already is left alone, so a second run installs nothing and takes a moment.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf 'setup.sh: %s\n' "$*" >&2; }
# A list's entries: comments and blank lines dropped.
entries() { sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^[[:space:]]*$/d' "$1"; }

wanted=()
while read -r package condition command_name extra; do
  if [ -z "$condition" ]; then
    wanted+=("$package")
  elif [ "$condition" = unless-command ] && [ -n "$command_name" ] && [ -z "$extra" ]; then
    command -v "$command_name" >/dev/null || wanted+=("$package")
  else
    say "setup/debian-packages.txt: cannot read the line of $package"
    exit 2
  fi
done < <(entries setup/debian-packages.txt)

# One question to dpkg for all of them; a package it has never heard of is missing too.
declare -A installed=()
if command -v dpkg-query >/dev/null; then
  while read -r package; do installed[$package]=1; done < <(
    dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' "${wanted[@]}" 2>/dev/null | sed -n 's/^ii *//p')
fi
missing=()
for package in "${wanted[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done

if ((${#missing[@]})); then
  if ! command -v apt-get >/dev/null; then
    say "this is no Debian system (no apt-get): install these packages by hand: ${missing[*]}"
    exit 1
  fi
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      say "these Debian packages are missing: ${missing[*]}"
      say "installing them needs root: run this script as root, or install sudo and run it as a user who may use it"
      exit 1
    fi
    as_root=(sudo)
    say "installing through sudo: ${missing[*]}"
  fi
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update ||
     ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; then
    say "apt-get could not install: ${missing[*]}"
    exit 1
  fi
fi

# npm packages, again only where the lock file changed since the last install: npm ci starts
# from an empty node_modules every time, which takes its while.
while read -r folder; do
  lock=$folder/package-lock.json
  stamp=$folder/node_modules/.installed-from-lock
  if [ ! -f "$lock" ]; then
    say "setup/npm-folders.txt names $folder, which has no package-lock.json"
    exit 2
  fi
  cmp -s "$lock" "$stamp" && continue
  if ! command -v npm >/dev/null; then
    say "npm is missing: it comes with Debian's npm package"
    exit 1
  fi
  (cd "$folder" && npm ci --no-audit --no-fund)
  cp "$lock" "$stamp"
done < <(entries setup/npm-folders.txt)
