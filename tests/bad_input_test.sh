#!/usr/bin/env bash
# The test tools refuse bad input as the player does: status 2 at once and one clear line on
# standard error, naming the file or option, with the input's own bytes escaped.
#   bad_input_test.sh VM_RUNNER [X86_BENCH DOS_PROGRAM]   (the bench's cases need both)
set -uo pipefail
vm=$1
x86=${2:-}
program=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'sweep\n' > "$work/good.scn"
printf 'sweep\n\033[31mboom\a\n' > "$work/escape.scn"
mkfifo "$work/fifo.scn"
mkdir "$work/folder"
head -c 65025 /dev/zero > "$work/huge.com"

failures=0
# status, a piece of the message, then the command.
expect() {
  local message=$1
  shift
  local err status
  err=$("$@" 2>&1 > /dev/null)
  status=$?
  if [ "$status" -ne 2 ] || [[ "$err" != *"$message"* ]] || [[ "$err" == *$'\033'* ]] ||
     [ "$(printf '%s\n' "$err" | wc -l)" -gt 2 ]; then
    echo "FAIL: $* gave status $status and: $err" >&2
    echo "      (wanted status 2 and \"$message\")" >&2
    failures=$((failures + 1))
  else
    echo "ok: $(basename "$1") ${*:2} -> $err"
  fi
}

expect "No such file or directory" "$vm" "$work/missing.scn"
expect "not a regular file" "$vm" /dev/zero
expect "not a regular file" "$vm" "$work/fifo.scn"
expect "a folder, not a file" "$vm" "$work/folder"
expect 'line 2: unknown directive \x1B[31mboom\x07' "$vm" "$work/escape.scn"
if [ -n "$x86" ]; then
  expect "--initial-sp takes a hex offset 0..FFFF, not ZZ" "$x86" --initial-sp ZZ "$program" "$work/good.scn"
  expect "--initial-sp takes a hex offset 0..FFFF, not 10000" "$x86" --initial-sp 10000 "$program" "$work/good.scn"
  expect "--time-limit takes whole seconds, not soon" "$x86" --time-limit soon "$program" "$work/good.scn"
  expect "--cpu takes 8086, 286 or 386, not 486" "$x86" --cpu 486 "$program" "$work/good.scn"
  expect "--time-limit needs a value" "$x86" "$program" "$work/good.scn" --time-limit
  expect "unknown option --fast" "$x86" --fast "$program" "$work/good.scn"
  expect "/dev/zero: not a regular file" "$x86" /dev/zero "$work/good.scn"
  expect "folder: a folder, not a file" "$x86" "$work/folder" "$work/good.scn"
  expect "huge.com: too large for a .COM" "$x86" "$work/huge.com" "$work/good.scn"
  expect "/dev/zero: not a regular file" "$x86" "$program" /dev/zero
  expect "folder: a folder, not a file" "$x86" "$program" "$work/folder"
  expect 'unknown directive \x1B[31mboom\x07' "$x86" "$program" "$work/escape.scn"
fi
exit $((failures > 0))
