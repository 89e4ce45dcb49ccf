#!/usr/bin/env bash
# Runs a DOS program on the bench with less memory than its zeroed data and stack need, as DOS
# gives a .COM when less than 64 KiB are free (SP at the top of what it gave), and compares the
# report with the expected one.
#   check_little_memory.sh BENCH PROGRAM.COM SCENARIO EXPECTED
# The program starts once with SP 2 bytes short of heap_start + stack_reserve and once with SP at
# the end of its image (__bss_start), both taken from the PROGRAM.SYM beside it.
set -euo pipefail
bench=$1 program=$2 scenario=$3 expected=$4
symbols=${program%.*}.SYM
symbol() { awk -v name="$1" '$3 == name { print $1 }' "$symbols"; }
heap_start=$((16#$(symbol heap_start))) reserve=$((16#$(symbol stack_reserve)))
bss_start=$((16#$(symbol __bss_start)))
for sp in $((heap_start + reserve - 2)) "$bss_start"; do
  hex=$(printf '%04X' "$sp")
  if ! diff -u "$expected" <("$bench" --initial-sp "$hex" "$program" "$scenario"); then
    echo "with SP $hex the report of $scenario differs from $expected" >&2
    exit 1
  fi
done
