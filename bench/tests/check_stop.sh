#!/usr/bin/env bash
# Runs a program on the bench with the argument given and compares how the run ended (the
# report's exit and stopped lines) with the expected text.
#   check_stop.sh BENCH PROGRAM ARGUMENT EXPECTED
set -euo pipefail
bench=$1 program=$2 argument=$3 expected=$4
scenario=$(mktemp)
trap 'rm -f "$scenario"' EXIT
printf 'args %s\n' "$argument" > "$scenario"
actual=$("$bench" --time-limit 1 "$program" "$scenario" | grep -E '^(exit|stopped) ' | paste -sd '|')
if [ "$actual" != "$expected" ]; then
  printf 'expected: %s\nactual:   %s\n' "$expected" "$actual" >&2
  exit 1
fi
