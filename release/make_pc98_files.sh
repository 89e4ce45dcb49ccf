#!/usr/bin/env bash
# The PC-98 files as the PC-98 world shares them, all with the same contents:
#
#   sonapad-pc98-VERSION.lzh   an LZH archive, -lh5-, level 1 headers (LHA for MS-DOS reads them)
#   sonapad-pc98-VERSION.zip   the same as a zip
#   sonapad-pc98-VERSION.hdm   a 2HD floppy image: FAT12 as the PC-98 formats it, 1024-byte
#                              sectors, 8 a track, 2 heads, 77 cylinders (1,261,568 bytes)
#
# Contents: MPU\SONAPAD.COM and SERIAL\SONAPAD.COM, each with the tone-name files beside it,
# CSISPACE.COM (the console filter a DOSBox-X user needs) and README.TXT in Shift-JIS with CR LF.
#
#   make_pc98_files.sh DOS_DIR OUT_DIR VERSION README.TXT.in STAGE_DIR "PORT..." "TONE_FILE..."
#
# PORT is each MIDI port (mpu serial), whose program lies in DOS_DIR/PORT and goes into the folder
# of its name in capitals; TONE_FILE each tone-name file beside it.
set -euo pipefail
dos=$1 out=$2 version=$3 readme=$4 stage=$5
read -r -a ports <<< "${6^^}"
read -r -a tones <<< "$7"
rm -rf "$stage" && mkdir -p "$stage" "$out"
files=(README.TXT CSISPACE.COM)
for port in "${ports[@]}"; do
  mkdir "$stage/$port"
  lower=${port,,}
  cp "$dos/$lower/SONAPAD.COM" "$stage/$port/"
  files+=("$port/SONAPAD.COM")
  for tone in "${tones[@]}"; do
    cp "$dos/$lower/$tone" "$stage/$port/"
    files+=("$port/$tone")
  done
done
cp "$dos/CSISPACE.COM" "$stage/"
# The read-me: the version filled in, CP932 (the PC-98's Shift-JIS) with CR LF.
sed "s/@VERSION@/$version/" "$readme" | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' > "$stage/README.TXT"
# One date on every file (SOURCE_DATE_EPOCH, the last commit's), so that a rebuild of the same
# tree gives the same archives.
[ -z "${SOURCE_DATE_EPOCH:-}" ] || find "$stage" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +

name=$out/sonapad-pc98-$version
rm -f "$name.lzh" "$name.zip" "$name.hdm"
# jlha-utils' lha by its own name: lha is an alternative that lhasa, which only reads, may hold.
# a (add), 1 (header level 1), o5 (-lh5-), q (quiet)
(cd "$stage" && jlha a1o5q "$name.lzh" "${files[@]}")
(cd "$stage" && cmake -E tar cf "$name.zip" --format=zip "${files[@]}")

# The 2HD image. mformat takes the size in sectors (-T) with the sector size (-M, -S 3: 128 << 3)
# rather than the cylinders, of which it would count twice as many for sectors of 1024 bytes;
# -N gives a fixed serial number, for the same image every time.
truncate -s 1261568 "$name.hdm"
mformat -i "$name.hdm" -T 1232 -h 2 -s 8 -S 3 -M 1024 -R 1 -L 2 -r 6 -c 1 -m 0xFE -N 19940816 -v SONAPAD ::
for port in "${ports[@]}"; do mmd -i "$name.hdm" "::$port"; done
for file in "${files[@]}"; do mcopy -m -i "$name.hdm" "$stage/$file" "::$file"; done
