#!/usr/bin/env bash
# Checks the release files in BUILD/release as a user's tools read them: the LZH with lhasa, the
# zips with unzip, the floppy image with mtools, the Debian package with dpkg-deb and lintian.
# Every file that a PC-98 file holds must be byte for byte the build's.
#
#   check_release.sh BUILD VERSION "PORT..." "TONE_FILE..."   (as make_pc98_files.sh takes them)
set -uo pipefail
build=$(cd "$1" && pwd) version=$2
read -r -a ports <<< "${3^^}"
read -r -a tones <<< "$4"
here=$(cd "$(dirname "$0")" && pwd)
release=$build/release
dos=$build/dos
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

# What each PC-98 file holds, and where the build has it.
pc98_files=(README.TXT CSISPACE.COM)
declare -A built=([CSISPACE.COM]=$dos/CSISPACE.COM)
for port in "${ports[@]}"; do
  for file in SONAPAD.COM "${tones[@]}"; do
    pc98_files+=("$port/$file")
    built[$port/$file]=$dos/${port,,}/$file
  done
done
expected_list=$(printf '%s\n' "${pc98_files[@]}" | sort)

# The contents of one PC-98 file taken apart into FOLDER: the build's files, and the read-me.
check_contents() {  # check_contents WHAT FOLDER
  local what=$1 folder=$2 file
  for file in "${pc98_files[@]}"; do
    [ "$file" = README.TXT ] && continue
    cmp -s "$folder/$file" "${built[$file]}" || fail "$what: $file is not the build's ${built[$file]}"
  done
  local readme=$folder/README.TXT
  if ! iconv -f CP932 -t UTF-8 "$readme" > "$work/readme.utf8" 2>/dev/null; then
    fail "$what: README.TXT is not Shift-JIS (CP932)"
  elif grep -qv $'\r$' "$readme" || [ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
    fail "$what: README.TXT has a line that does not end with CR LF"
  elif ! grep -qF "SONAPAD $version" "$work/readme.utf8" || ! grep -qF 'MPU\SONAPAD' "$work/readme.utf8"; then
    fail "$what: README.TXT does not name SONAPAD $version and MPU\\SONAPAD"
  else
    ok "$what: every program and tone-name file is the build's; README.TXT is Shift-JIS with CR LF"
  fi
}

# The LZH: lhasa lists the files, each packed with -lh5-, tests the archive and takes it apart.
lzh=$release/sonapad-pc98-$version.lzh
if lhasa -v "$lzh" > "$work/lzh.list" 2>&1; then
  # lhasa shows the names of an MS-DOS archive in lower case
  listed=$(awk '$1 == "[generic]" {print toupper($NF)}' "$work/lzh.list" | sort)
  [ "$listed" = "$expected_list" ] || fail "LZH: it lists $(echo $listed), not $(echo $expected_list)"
  methods=$(awk '$1 == "[generic]" {print $5}' "$work/lzh.list" | sort -u)
  [ "$methods" = -lh5- ] || fail "LZH: packed with $(echo $methods), not -lh5- alone"
  lhasa -t "$lzh" > "$work/lzh.test" 2>&1 || fail "LZH: lhasa -t finds faults: $(cat "$work/lzh.test")"
  mkdir "$work/lzh" && (cd "$work/lzh" && lhasa -xq "$lzh") || fail "LZH: lhasa cannot take it apart"
  # lower-case names from lhasa, as the listing
  for file in "${pc98_files[@]}"; do
    lower=${file,,}
    [ -f "$work/lzh/$lower" ] && mkdir -p "$work/lzh-dos/$(dirname "$file")" && cp "$work/lzh/$lower" "$work/lzh-dos/$file"
  done
  check_contents LZH "$work/lzh-dos"
else
  fail "LZH: lhasa cannot read $lzh: $(cat "$work/lzh.list")"
fi

# The zip of the PC-98 files.
zip=$release/sonapad-pc98-$version.zip
if unzip -Z1 "$zip" > "$work/zip.list" 2>&1; then
  listed=$(sort "$work/zip.list")
  [ "$listed" = "$expected_list" ] || fail "zip: it lists $(echo $listed), not $(echo $expected_list)"
  mkdir "$work/zip" && unzip -q "$zip" -d "$work/zip" || fail "zip: unzip cannot take it apart"
  check_contents zip "$work/zip"
else
  fail "zip: unzip cannot read $zip: $(cat "$work/zip.list")"
fi

# The floppy image: its size, the boot sector's geometry and BPB as minfo reads them, its files.
hdm=$release/sonapad-pc98-$version.hdm
size=$(stat -c %s "$hdm" 2>/dev/null)
[ "$size" = 1261568 ] || fail "floppy image: $size bytes, not 1261568"
if minfo -i "$hdm" :: > "$work/minfo" 2>&1; then
  #        what minfo says              the PC-98's 2HD
  geometry=("sector size: 1024 bytes"
            "sectors per track: 8"
            "heads: 2"
            "cylinders: 77"
            "small size: 1232 sectors"
            "media descriptor byte: 0xfe"
            "reserved (boot) sectors: 1"
            "fats: 2"
            "max available root directory slots: 192"
            "sectors per fat: 2"
            "cluster size: 1 sectors"
            'disk type="FAT12   "')
  wrong=0
  for line in "${geometry[@]}"; do
    grep -qxF "$line" "$work/minfo" || { fail "floppy image: minfo does not say \"$line\""; wrong=1; }
  done
  [ "$wrong" = 0 ] && ok "floppy image: 1,261,568 bytes, FAT12 of the PC-98's 2HD (1024-byte sectors, 8 a track, 2 heads, 77 cylinders)"
  listed=$(mdir -i "$hdm" -/ -b :: | sed 's|^::/||' | grep -v '/$' | sort)
  listed_dirs=$(mdir -i "$hdm" -/ -b :: | sed 's|^::/||' | grep '/$' | sort | paste -sd' ')
  [ "$listed_dirs" = "MPU/ SERIAL/" ] || fail "floppy image: folders $listed_dirs, not MPU/ SERIAL/"
  [ "$listed" = "$expected_list" ] || fail "floppy image: it holds $(echo $listed), not $(echo $expected_list)"
  mkdir "$work/hdm" && mcopy -s -i "$hdm" '::*' "$work/hdm/" || fail "floppy image: mcopy cannot copy its files"
  check_contents "floppy image" "$work/hdm"
else
  fail "floppy image: minfo cannot read it: $(cat "$work/minfo")"
fi

# The page: build/web/ whole, in a folder named with the version.
web_zip=$release/sonapad-web-$version.zip
if [ -d "$build/web" ] && [ -f "$build/web/index.html" ]; then
  expected_web=$(cd "$build/web" && find . -type f | sed "s|^\./|sonapad-web-$version/|" | sort)
  listed_web=$(unzip -Z1 "$web_zip" 2>&1 | grep -v '/$' | sort)
  if [ "$listed_web" = "$expected_web" ]; then
    ok "the page's zip holds build/web/ whole, in sonapad-web-$version/"
  else
    fail "the page's zip: $(diff <(echo "$expected_web") <(echo "$listed_web") | head -5)"
  fi
fi

# The Debian package: its fields, its files, and lintian's words.
deb=$release/sonapad_${version}_amd64.deb
if [ -f "$deb" ]; then
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/deb.list"
  packaged=(/usr/share/doc/sonapad/copyright /usr/share/doc/sonapad/changelog.gz)
  for port in "${ports[@]}"; do packaged+=("/usr/bin/sonapad-${port,,}" "/usr/share/man/man1/sonapad-${port,,}.1.gz"); done
  for tone in "${tones[@]}"; do packaged+=("/usr/share/sonapad/$tone"); done
  for file in "${packaged[@]}"; do
    grep -qxF "$file" "$work/deb.list" || fail "Debian package: no $file"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libfluidsynth3 librtmidi6 libevdev2 libx11-6 libxi6 libpipewire-0.3-0; do
    [[ $depends == *"$library"* ]] || fail "Debian package: Depends does not name $library: $depends"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Debian package: version $(dpkg-deb -f "$deb" Version)"
  # lintian's tags, each explained in lintian-explained.txt or a failure
  explained=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/lintian-explained.txt" | awk '{print $1}' | paste -sd,)
  lintian -I --tag-display-limit 0 ${explained:+--suppress-tags "$explained"} "$deb" 2>&1 |
    grep -v "running with root privileges is not recommended" > "$work/lintian"
  if [ -s "$work/lintian" ]; then
    fail "Debian package: lintian says $(cat "$work/lintian")"
  else
    ok "Debian package: both players, the tone-name files, the manual pages; lintian says nothing but the tags explained"
  fi
else
  fail "no Debian package $deb"
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "release files: $(cd "$release" && stat -c '%n %s bytes' * | paste -sd',' | sed 's/,/, /g')"
