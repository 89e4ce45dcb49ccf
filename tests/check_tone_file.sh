#!/usr/bin/env bash
# Runs a scenario with a shipped tone-name file as the program finds it beside itself, and
# compares its report with the expected one (UPDATE=1 writes it, as check_scenario.sh does).
#   check_tone_file.sh RUNNER TONE_FILE SCENARIO EXPECTED
# The scenario holds the keys; the tone-name file, byte for byte, is added as A:\ its name.
set -euo pipefail
runner=$1 tone_file=$2 scenario=$3 expected=$4
whole=$(mktemp --suffix=.scn)
trap 'rm -f "$whole"' EXIT
{
  cat "$scenario"
  printf 'file A:\\%s crlf\n' "$(basename "$tone_file")"
  tr -d '\r' < "$tone_file"
  printf 'end\n'
} > "$whole"
# A line "end" would end the file early, and a missing CR LF would be added: neither may be.
if grep -qx end < <(tr -d '\r' < "$tone_file") || [ "$(tr -dc '\n' < "$tone_file" | wc -c)" != "$(grep -c $'\r$' "$tone_file")" ]; then
  echo "$tone_file: every line must end with CR LF, and none may read end" >&2
  exit 1
fi
bash "$(dirname "$0")/check_scenario.sh" "$runner" "$whole" "$expected"
