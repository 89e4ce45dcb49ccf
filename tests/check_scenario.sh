#!/usr/bin/env bash
# Runs one scenario and compares its report with the expected one.
#   check_scenario.sh RUNNER SCENARIO EXPECTED [ARGUMENT...]  compare, show a diff on mismatch
#   UPDATE=1 check_scenario.sh RUNNER SCENARIO EXPECTED ...   write the report as the new expectation
# Arguments after EXPECTED go to the runner before the scenario (the x86 bench's program).
set -euo pipefail
runner=$1 scenario=$2 expected=$3
shift 3
actual=$("$runner" "$@" "$scenario")
if [ "${UPDATE:-}" = 1 ]; then
  printf '%s\n' "$actual" > "$expected"
  exit 0
fi
if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
  echo "report of $scenario differs from $expected" >&2
  exit 1
fi
