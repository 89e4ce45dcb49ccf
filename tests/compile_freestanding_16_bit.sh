#!/usr/bin/env bash
# The program's own folders must compile unchanged as freestanding code for 16-bit real mode,
# with no library headers but the compiler's own freestanding ones (stdint.h, stddef.h): this
# compiles every one of their files that way. (gcc's -m16 keeps int at 32 bits: the program
# gives every value whose width matters a fixed-width type instead of relying on int.)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
compiler_headers=$(g++ -print-file-name=include)
for file in lifecycle/*.cpp keyboard/*.cpp midi/*.cpp midi/*/*.cpp screen/*.cpp platform/*.cpp; do
  if ! g++ -std=c++17 -m16 -march=i386 -Os -ffreestanding -nostdinc -isystem "$compiler_headers" \
      -fno-exceptions -fno-rtti \
      -fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics -Wall -Wextra -Werror \
      -I. -c "$file" -o "$out/$(basename "$file" .cpp).o"; then
    echo "$file does not compile as freestanding 16-bit code" >&2
    status=1
  fi
done
exit $status
