#!/usr/bin/env bash
# The README's picture of the player's screen (the code block after "## What it looks like") is
# what player_screen.py takes from the player now.
#
#   check_readme_screen.sh BUILD README.md
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$(dirname "$0")/player_screen.py" "$1" "$work" || exit 1
awk '/^## /{here = ($0 == "## What it looks like")} here && /^```/{blocks++; next} here && blocks == 1' "$2" > "$work/readme.txt"
if ! diff -u "$work/readme.txt" "$work/player.txt"; then
  echo "FAIL: the README's screen is not the player's (above: - the README, + the player); make it the player's"
  exit 1
fi
echo "ok   the README's screen is the player's"
