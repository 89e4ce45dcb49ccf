#!/usr/bin/env bash
# The program's own folders must compile unchanged as freestanding code for 16-bit real mode,
# with no library headers but the compiler's own freestanding ones (stdint.h, stddef.h): this
# compiles every file of the program's source lists with the DOS build's flags, and fails for
# any file of those folders that no list holds (it would escape the DOS build). (gcc's -m16 keeps
# int at 32 bits: the program gives every value whose width matters a fixed-width type instead.)
#   compile_freestanding_16_bit.sh ROOT COMPILER FLAG... -- FILE...   (FILE: from ROOT)
set -euo pipefail
root=$1
compiler=$2
shift 2
flags=()
while [ "$1" != "--" ]; do
  flags+=("$1")
  shift
done
shift
listed=("$@")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
cd "$root"
for file in "${listed[@]}"; do
  if ! "$compiler" "${flags[@]}" -I. -c "$file" -o "$out/$(basename "$file" .cpp).o"; then
    echo "$file does not compile as freestanding 16-bit code" >&2
    status=1
  fi
done
for file in lifecycle/*.cpp keyboard/*.cpp midi/*.cpp midi/*/*.cpp screen/*.cpp platform/*.cpp; do
  # grep reads the whole list: with -q it would stop at the match, and printf, still writing, would
  # end by SIGPIPE, which pipefail reports as no match.
  if ! printf '%s\n' "${listed[@]}" | grep -xF "$file" >/dev/null; then
    echo "$file is in none of the program's source lists (cmake/program.cmake)" >&2
    status=1
  fi
done
exit $status
