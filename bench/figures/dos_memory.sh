#!/usr/bin/env bash
# Prints the memory a DOS program takes at its peak, measured by the x86 bench: the PSP, the
# image and its zeroed data, the heap with the longest tone-name file (256 names of 62 bytes and
# their LF, each kept in a block of 64 bytes, and the path), and the deepest the stack went.
#   dos_memory.sh SONAPAD-X86 PROGRAM.COM
set -euo pipefail
bench=$1 program=$2
symbols=${program%.*}.SYM
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "args TONES.TXT 1 100"
  echo 'file A:\TONES.TXT crlf'
  echo 1
  for i in $(seq 1 256); do printf 'Tone %03d, a name of 62 bytes with its LF: 63 kept in all......\n' "$i"; done
  echo end
  echo "sweep C"
  echo "sweep ROLLUP"
  echo "sweep ESC"
} > "$work/memory.scn"
"$bench" --count "$program" "$work/memory.scn" > "$work/report" 2> "$work/figures"
heap_start=$((16#$(awk '$3 == "heap_start" { print $1 }' "$symbols")))
reserve=$((16#$(awk '$3 == "stack_reserve" { print $1 }' "$symbols")))
image=$(stat -c %s "$program")
heap=$(awk '/^dos / { for (i = 1; i < NF; i++) if ($i == "heap-used") print $(i + 1) }' "$work/report")
stack=$(awk '/^stack / { print $2 }' "$work/figures")
exit_line=$(grep '^exit' "$work/report")
longest=$(grep -c '^Tone' "$work/memory.scn")
printf '%s (a run with %d names of 63 bytes kept, %s)\n' "$program" "$longest" "$exit_line"
printf '  %-44s %6d bytes\n' "PSP" 256 \
  "image (the .COM file)" "$image" \
  "zeroed data and alignment" $((heap_start - 256 - image)) \
  "heap: the path and 256 tone names" "$heap" \
  "stack at its deepest" "$stack"
printf '  %-44s %6d bytes\n' "peak in all" $((heap_start + heap + stack))
printf '  %-44s %6d bytes (the stack reserve is %d)\n' "least DOS must give for this run" \
  $((heap_start + heap + reserve)) "$reserve"
