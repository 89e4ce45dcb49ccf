#!/usr/bin/env bash
# setup.sh on a machine set up already installs nothing; on one that lacks packages it installs
# exactly those, as root by itself, as a user through sudo, and says what to do when it can be
# neither. apt-get, sudo, npm and id are stubs on PATH that write down how they were called.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A bin folder with the tools setup.sh uses, and the stubs a case asks for.
make_bin() {  # make_bin FOLDER STUB...
  mkdir -p "$1"
  for tool in bash sed dpkg-query cmp cp dirname env mkdir paste id; do ln -s "$(command -v "$tool")" "$1/$tool"; done
  local stub
  for stub in "${@:2}"; do
    rm -f "$1/$stub"  # a stub replaces the link to the real tool, never the tool itself
    case $stub in
      sudo) printf '#!/bin/bash\necho "sudo $*" >> "$LOG"\nexec "$@"\n' > "$1/sudo" ;;
      id) printf '#!/bin/bash\necho "$FAKE_UID"\n' > "$1/id" ;;
      npm) printf '#!/bin/bash\necho "npm $*" >> "$LOG"\n[ -z "${STUBS_FAIL:-}" ] && mkdir -p node_modules\n' > "$1/npm" ;;
      *) printf '#!/bin/bash\necho "%s $*" >> "$LOG"\n[ -z "${STUBS_FAIL:-}" ]\n' "$stub" > "$1/$stub" ;;
    esac
    chmod +x "$1/$stub"
  done
}

# 1. This tree on this machine, which setup.sh has set up: a second run calls no installer.
make_bin "$work/bin" apt-get sudo npm
: > "$work/calls"
LOG=$work/calls STUBS_FAIL=1 PATH=$work/bin bash "$here/setup/setup.sh" > "$work/out" 2>&1
status=$?
if [ -s "$work/calls" ] || [ "$status" -ne 0 ]; then
  if [ -z "${CI:-}" ]; then
    echo "SKIP: this machine is not set up yet (run bash setup/setup.sh): it would call"
    cat "$work/calls" "$work/out"
    exit 77
  fi
  fail "a second run of setup.sh (status $status) called: $(cat "$work/calls") $(cat "$work/out")"
fi

# 2. A tree whose lists want a package this machine lacks, one it has (bash), one skipped because
# its command is there, and two npm folders, one installed from its present lock file already.
tree=$work/tree
mkdir -p "$tree/setup" "$tree/old/node_modules" "$tree/new"
cp "$here/setup/setup.sh" "$tree/setup/"
printf 'bash\nsonapad-test-missing\nsonapad-test-skipped unless-command bash\n' > "$tree/setup/debian-packages.txt"
printf '# folders\nold\nnew\n' > "$tree/setup/npm-folders.txt"
for folder in old new; do echo "{\"lockfileVersion\": 3, \"name\": \"$folder\"}" > "$tree/$folder/package-lock.json"; done
cp "$tree/old/package-lock.json" "$tree/old/node_modules/.installed-from-lock"

# What each case must call, in order, and say.
apt="env DEBIAN_FRONTEND=noninteractive apt-get"
install="install -y --no-install-recommends sonapad-test-missing"
npm_ci="npm ci --no-audit --no-fund"
declare -A calls_of=(
  [root]="apt-get update|apt-get $install|$npm_ci"
  [user-sudo]="sudo $apt update|apt-get update|sudo $apt $install|apt-get $install|$npm_ci"
  [user-no-sudo]="")
declare -A saying_of=(
  [root]=""
  [user-sudo]="installing through sudo: sonapad-test-missing"
  [user-no-sudo]="installing them needs root")
#      case          uid   stubs on PATH        status
cases=("root         0     apt-get,npm,id       0"
       "user-sudo    1000  apt-get,npm,id,sudo  0"
       "user-no-sudo 1000  apt-get,npm,id       1")
for row in "${cases[@]}"; do
  read -r name uid stubs expected_status <<< "$row"
  rm -rf "$work/bin-$name" "$tree/new/node_modules"
  make_bin "$work/bin-$name" ${stubs//,/ }
  : > "$work/calls"
  LOG=$work/calls FAKE_UID=$uid PATH=$work/bin-$name bash "$tree/setup/setup.sh" > "$work/out" 2>&1
  status=$?
  calls=$(paste -sd'|' "$work/calls")
  [ "$status" = "$expected_status" ] || fail "$name: status $status, not $expected_status: $(cat "$work/out")"
  [ "$calls" = "${calls_of[$name]}" ] || fail "$name: called '$calls', not '${calls_of[$name]}'"
  saying=${saying_of[$name]}
  [ -z "$saying" ] || grep -qF "$saying" "$work/out" || fail "$name: no '$saying' in: $(cat "$work/out")"
  if [ "$expected_status" = 0 ] && ! cmp -s "$tree/new/package-lock.json" "$tree/new/node_modules/.installed-from-lock"; then
    fail "$name: the new folder's lock file is not marked as installed"
  fi
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "setup.sh: a second run installs nothing; what is missing it installs as root, through sudo, or says why not"
