#!/usr/bin/env bash
# setup.sh on a machine set up already installs nothing; on one that lacks packages it installs
# exactly those its purpose wants (playing, or the tests too), as root by itself, as a user
# through sudo, and says what to do when it can be neither; an npm folder cut short it installs
# again. apt-get, sudo, npm and id are stubs on PATH that write down how they were called.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A bin folder with the tools setup.sh uses, and the stubs a case asks for.
make_bin() {  # make_bin FOLDER STUB...
  mkdir -p "$1"
  for tool in bash sed dpkg-query cmp cp dirname env mkdir paste id flock touch; do ln -s "$(command -v "$tool")" "$1/$tool"; done
  local stub
  for stub in "${@:2}"; do
    rm -f "$1/$stub"  # a stub replaces the link to the real tool, never the tool itself
    case $stub in
      sudo) printf '#!/bin/bash\necho "sudo $*" >> "$LOG"\nexec "$@"\n' > "$1/sudo" ;;
      id) printf '#!/bin/bash\necho "$FAKE_UID"\n' > "$1/id" ;;
      # npm ls asks the real npm about this tree's folders, and the mark that npm ci leaves
      # about a test tree's
      npm) cat > "$1/npm" <<'STUB'
#!/bin/bash
if [ "$1" = ls ]; then
  [ -n "${REAL_PATH:-}" ] && PATH=$REAL_PATH exec npm "$@"
  [ -f node_modules/.whole ]
  exit
fi
echo "npm $*" >> "$LOG"
[ -z "${STUBS_FAIL:-}" ] && mkdir -p node_modules && touch node_modules/.whole
STUB
      ;;
      *) printf '#!/bin/bash\necho "%s $*" >> "$LOG"\n[ -z "${STUBS_FAIL:-}" ]\n' "$stub" > "$1/$stub" ;;
    esac
    chmod +x "$1/$stub"
  done
}

# 1. This tree on this machine, which setup.sh has set up for the tests: a second run, for
# playing or for the tests, calls no installer.
make_bin "$work/bin" apt-get sudo npm
: > "$work/calls"
for purpose in "" --tests; do
  LOG=$work/calls STUBS_FAIL=1 REAL_PATH=$PATH PATH=$work/bin bash "$here/setup/setup.sh" $purpose > "$work/out" 2>&1
  status=$?
  [ "$status" -eq 0 ] || break
done
if [ -s "$work/calls" ] || [ "$status" -ne 0 ]; then
  if [ -z "${CI:-}" ]; then
    echo "SKIP: this machine is not set up yet (run bash setup/setup.sh): it would call"
    cat "$work/calls" "$work/out"
    exit 77
  fi
  fail "a second run of setup.sh (status $status) called: $(cat "$work/calls") $(cat "$work/out")"
fi

# 2. A tree whose list wants, for playing, a package this machine lacks, one it has (bash), one
# skipped because its command is there, and for the tests another it lacks; and three npm
# folders: one whole, one never installed, one cut short (its node_modules there, not whole).
tree=$work/tree
mkdir -p "$tree/setup"
cp "$here/setup/setup.sh" "$tree/setup/"
printf 'bash play\nsonapad-test-missing play\nsonapad-test-skipped play unless-command bash\nsonapad-test-tool test\n' \
  > "$tree/setup/debian-packages.txt"
printf '# folders\nwhole\nnew\ncut\n' > "$tree/setup/npm-folders.txt"

# What each case must call, in order, and say.
apt="env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600"
install="install -y --no-install-recommends sonapad-test-missing"
npm_ci="npm ci --no-audit --no-fund"
declare -A calls_of=(
  [play]="apt-get -o DPkg::Lock::Timeout=600 update|apt-get -o DPkg::Lock::Timeout=600 $install"
  [tests]="apt-get -o DPkg::Lock::Timeout=600 update|apt-get -o DPkg::Lock::Timeout=600 $install sonapad-test-tool|$npm_ci|$npm_ci"
  [user-sudo]="sudo $apt update|apt-get -o DPkg::Lock::Timeout=600 update|sudo $apt $install|apt-get -o DPkg::Lock::Timeout=600 $install"
  [user-no-sudo]=""
  [bad-purpose]="")
declare -A saying_of=(
  [play]=""
  [tests]=""
  [user-sudo]="installing through sudo: sonapad-test-missing"
  [user-no-sudo]="installing them needs root"
  [bad-purpose]="usage: setup/setup.sh [--tests]")
#      case          uid   stubs on PATH        argument  status
cases=("play         0     apt-get,npm,id       -         0"
       "tests        0     apt-get,npm,id       --tests   0"
       "user-sudo    1000  apt-get,npm,id,sudo  -         0"
       "user-no-sudo 1000  apt-get,npm,id       -         1"
       "bad-purpose  0     apt-get,npm,id       --all     2")
for row in "${cases[@]}"; do
  read -r name uid stubs argument expected_status <<< "$row"
  [ "$argument" = - ] && argument=
  rm -rf "$work/bin-$name" "$tree"/{whole,new,cut}
  mkdir -p "$tree/whole/node_modules" "$tree/new" "$tree/cut/node_modules"
  touch "$tree/whole/node_modules/.whole"
  for folder in whole new cut; do echo "{\"lockfileVersion\": 3, \"name\": \"$folder\"}" > "$tree/$folder/package-lock.json"; done
  make_bin "$work/bin-$name" ${stubs//,/ }
  : > "$work/calls"
  LOG=$work/calls FAKE_UID=$uid PATH=$work/bin-$name bash "$tree/setup/setup.sh" $argument > "$work/out" 2>&1
  status=$?
  calls=$(paste -sd'|' "$work/calls")
  [ "$status" = "$expected_status" ] || fail "$name: status $status, not $expected_status: $(cat "$work/out")"
  [ "$calls" = "${calls_of[$name]}" ] || fail "$name: called '$calls', not '${calls_of[$name]}'"
  saying=${saying_of[$name]}
  [ -z "$saying" ] || grep -qF "$saying" "$work/out" || fail "$name: no '$saying' in: $(cat "$work/out")"
  if [ "$name" = tests ]; then
    for folder in whole new cut; do
      [ -f "$tree/$folder/node_modules/.whole" ] || fail "$name: the $folder folder's npm packages are not whole"
    done
  fi
done

# 3. A line that does not say what its package is for stops the set-up before it installs.
printf 'sonapad-test-missing\n' > "$tree/setup/debian-packages.txt"
: > "$work/calls"
LOG=$work/calls FAKE_UID=0 PATH=$work/bin-play bash "$tree/setup/setup.sh" > "$work/out" 2>&1
status=$?
[ "$status" = 2 ] && [ ! -s "$work/calls" ] && grep -qF "with play or test" "$work/out" ||
  fail "a line without its purpose: status $status, called '$(cat "$work/calls")': $(cat "$work/out")"

# 4. Two set-ups of one tree started at once: the second waits for the first (it is seen waiting
# on the lock in /proc/locks) instead of running npm ci in the same folder at the same time, and
# then finds the folder whole. This npm ci holds on until the test lets it end.
together=$work/together
mkdir -p "$together/setup" "$together/web"
cp "$here/setup/setup.sh" "$together/setup/"
printf 'bash play\n' > "$together/setup/debian-packages.txt"
printf 'web\n' > "$together/setup/npm-folders.txt"
echo '{"lockfileVersion": 3}' > "$together/web/package-lock.json"
make_bin "$work/bin-together" id
ln -s "$(command -v sleep)" "$work/bin-together/sleep"
cat > "$work/bin-together/npm" <<'STUB'
#!/bin/bash
[ "$1" = ls ] && { [ -f node_modules/.whole ]; exit; }
echo "npm ci started" >> "$LOG"
mkdir -p node_modules
until [ -f "$LET_GO" ]; do sleep 0.05; done
touch node_modules/.whole
echo "npm ci ended" >> "$LOG"
STUB
chmod +x "$work/bin-together/npm"
: > "$work/calls"
run_together() { LOG=$work/calls LET_GO=$work/let-go FAKE_UID=0 PATH=$work/bin-together bash "$together/setup/setup.sh" --tests; }
until_true() {  # until_true SECONDS COMMAND...: waits for the condition, at most SECONDS
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ "$SECONDS" -lt "$deadline" ] || return 1; sleep 0.05; done
}
# /proc/locks names the file as MAJOR:MINOR:INODE, the device's numbers in hex.
device=$(stat -c %d "$together/setup/setup.sh")
file=$(printf '%02x:%02x:%d' $(((device >> 8) & 0xfff)) $(((device & 0xff) | ((device >> 12) & 0xfff00))) \
  "$(stat -c %i "$together/setup/setup.sh")")
second_waits() { grep -qE -- "-> FLOCK .* $file " /proc/locks; }
second_installs() { [ "$(grep -c started "$work/calls")" -gt 1 ]; }
run_together > "$work/out-first" 2>&1 &
first=$!
until_true 60 grep -q started "$work/calls" || fail "two at once: the first set-up never ran npm ci: $(cat "$work/out-first")"
run_together > "$work/out-second" 2>&1 &
second=$!
until_true 60 eval 'second_waits || second_installs'
second_installs && fail "two at once: the second set-up ran npm ci while the first did"
touch "$work/let-go"
wait "$first" || fail "two at once: the first set-up failed: $(cat "$work/out-first")"
wait "$second" || fail "two at once: the second set-up failed: $(cat "$work/out-second")"
calls=$(paste -sd'|' "$work/calls")
[ "$calls" = "npm ci started|npm ci ended" ] || fail "two at once: npm was called '$calls', not once"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "setup.sh: a second run installs nothing; what its purpose wants and is missing or cut short it installs as root, through sudo, or says why not; two at once take turns"
