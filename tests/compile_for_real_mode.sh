#!/usr/bin/env bash
# The program's own folders must compile unchanged as freestanding 16-bit real-mode code, with
# no C++ library headers at all: this compiles every one of their files that way.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for file in lifecycle/*.cpp keyboard/*.cpp midi/*.cpp midi/*/*.cpp screen/*.cpp platform/*.cpp; do
  if ! g++ -std=c++17 -m16 -march=i386 -Os -ffreestanding -nostdinc++ -fno-exceptions -fno-rtti \
      -fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics -Wall -Wextra -Werror \
      -I. -c "$file" -o "$out/$(basename "$file" .cpp).o"; then
    echo "$file does not compile as freestanding real-mode code" >&2
    status=1
  fi
done
exit $status
