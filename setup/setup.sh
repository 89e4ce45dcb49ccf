#!/usr/bin/env bash
# Installs what SONAPAD needs on Debian, by what it is for:
#
#   setup/setup.sh           the build of the programs and the Linux player: the "play" packages
#                            of setup/debian-packages.txt
#   setup/setup.sh --tests   also everything the tests, the figures and the release files need:
#                            the "test" packages, and the npm packages of each folder of
#                            setup/npm-folders.txt as its package-lock.json pins them
#
# As root it runs apt-get itself, as any other user through sudo. What is there already is left
# alone, so a second run installs nothing and takes a moment; what is there but broken (an npm
# folder missing a package) it installs again.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf 'setup.sh: %s\n' "$*" >&2; }
# A list's entries: comments and blank lines dropped.
entries() { sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^[[:space:]]*$/d' "$1"; }

purposes=(play)
case "${1:-}" in
  "") ;;
  --tests | test | tests) purposes+=(test) ;;
  *)
    say "usage: setup/setup.sh [--tests] (without it: what building and playing need; with it: also the tests' tools)"
    exit 2 ;;
esac
wanted_for() { local p; for p in "${purposes[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

# Two set-ups of one tree at once would both run npm ci in the same folder, each emptying what the
# other fills: the second waits for the first, then finds its work done.
exec 9< setup/setup.sh
flock 9

wanted=()
while read -r package purpose condition command_name extra; do
  if [ "$purpose" != play ] && [ "$purpose" != test ]; then
    say "setup/debian-packages.txt: the line of $package says what it is for with play or test, not '$purpose'"
    exit 2
  fi
  wanted_for "$purpose" || continue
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
  # A fresh desktop's own updates may hold dpkg's lock for a while: wait for it, not fail.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  if ! "${as_root[@]}" "${apt[@]}" update ||
     ! "${as_root[@]}" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
    say "apt-get could not install: ${missing[*]}"
    exit 1
  fi
fi

# npm packages, for the tests only. A folder whose node_modules npm finds whole, as package.json
# and the lock file want it, is left alone; any other (never installed, cut short, a package
# missing or of another version) is installed afresh: npm ci starts from an empty node_modules,
# which takes its while.
wanted_for test || exit 0
while read -r folder; do
  if [ ! -f "$folder/package-lock.json" ]; then
    say "setup/npm-folders.txt names $folder, which has no package-lock.json"
    exit 2
  fi
  if ! command -v npm >/dev/null; then
    say "npm is missing: it comes with Debian's npm package"
    exit 1
  fi
  (cd "$folder" && [ -d node_modules ] && npm ls --all --silent >/dev/null 2>&1) && continue
  (cd "$folder" && npm ci --no-audit --no-fund)
done < <(entries setup/npm-folders.txt)
