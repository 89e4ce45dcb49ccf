#!/usr/bin/env bash
# Prints what each part of a DOS program costs, from its linker map: bytes of code and constant
# data (in the .COM file) and of zeroed data (in memory only), by folder of the sources. With
# --limit N, fails when the .COM file is larger than N bytes.
#   size_by_part.sh [--limit N] PROGRAM.COM LINKER.MAP
set -euo pipefail
limit=
if [ "$1" = --limit ]; then limit=$2; shift 2; fi
program=$1 map=$2
awk '
  function hex(text,   v, i, c) {
    v = 0; text = tolower(text); sub(/^0x/, "", text)
    for (i = 1; i <= length(text); i++) { c = index("0123456789abcdef", substr(text, i, 1)); v = v * 16 + c - 1 }
    return v
  }
  function part(file,   n, pieces) {
    sub(/.*CMakeFiles\/[^\/]*\.dir\//, "", file)
    gsub(/__\//, "", file)
    sub(/\.o$/, "", file)
    if (file ~ /^(dos_platform|startup)\./) return "platform/dos"
    if (file !~ /\//) return "platform (shared)"  # the platform parts built on the DOS calls
    n = split(file, pieces, "/")
    return n > 2 ? pieces[1] "/" pieces[2] : pieces[1]
  }
  function take(name, size, file) {
    if (size == 0 || file !~ /\.o$/) return
    kind = name ~ /^\.bss/ ? "bss" : "image"
    bytes[part(file), kind] += size
    parts[part(file)] = 1
  }
  /^ \.(startup|text|rodata|data|bss)/ {
    if (NF == 1) { name = $1; getline; take(name, hex($2), $3) }
    else if (NF >= 4) take($1, hex($3), $4)
  }
  END {
    printf "%-16s %8s %8s\n", "part", "image", "bss"
    for (name in parts) {
      printf "%-16s %8d %8d\n", name, bytes[name, "image"], bytes[name, "bss"]
      ti += bytes[name, "image"]; tb += bytes[name, "bss"]
    }
    printf "%-16s %8d %8d\n", "all parts", ti, tb
  }' "$map" | { read -r header; echo "$header"; sort; }
size=$(stat -c %s "$program")
echo "$(basename "$(dirname "$program")")/$(basename "$program"): $size bytes (the parts' image and alignment)"
if [ -n "$limit" ] && [ "$size" -gt "$limit" ]; then
  echo "larger than $limit bytes" >&2
  exit 1
fi
