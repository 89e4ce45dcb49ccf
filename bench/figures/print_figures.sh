#!/usr/bin/env bash
# The figures of both DOS programs and of the host build: instructions per sweep (the x86 bench
# for the DOS programs, callgrind for the host build), size by part, peak memory. Fails when the
# program's own work in a DOS sweep goes over its limit (1,000 instructions idle, 2,000 with one
# key change); everything else is only printed.
#   print_figures.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
# Every MIDI port the build makes a DOS program for.
ports=()
for folder in "$build"/dos/*/; do
  [ -f "$folder/SONAPAD.COM" ] && ports+=("$(basename "$folder")")
done
for port in "${ports[@]}"; do
  program=$build/dos/$port/SONAPAD.COM
  bash "$here/sweep_figures.sh" "$build/sonapad-x86" "$program" "$here/sweeps.scn" || status=1
  echo
  bash "$here/../../tests/dos/size_by_part.sh" "$program" "$build/dos/$port/sonapad.map"
  echo
  bash "$here/dos_memory.sh" "$build/sonapad-x86" "$program"
  echo
done
if command -v valgrind > /dev/null && command -v callgrind_annotate > /dev/null; then
  for port in "${ports[@]}"; do python3 "$here/host_figures.py" "$build" "$port"; done
elif [ -n "${CI:-}" ]; then
  echo "valgrind is missing: no host figures" >&2
  status=1
else
  echo "valgrind is missing: no host figures"
fi
exit $status
