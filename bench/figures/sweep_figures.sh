#!/usr/bin/env bash
# Prints the instructions of each sweep of a DOS program, counted by the x86 bench: in the 32
# key-sense calls, in the 4,800 I/O waits of the key-sense delays, and in the program's own work
# (everything else: comparing the keys, the actions, the MIDI bytes, the screen, the drain). The
# comment of each sweep line of the scenario names the case; the program's own work must stay
# under 1,000 instructions in an "idle" sweep and under 2,000 in a "one change" sweep, or the
# script fails.
#   sweep_figures.sh SONAPAD-X86 PROGRAM.COM SCENARIO
set -euo pipefail
bench=$1 program=$2 scenario=$3
counts=$("$bench" --count "$program" "$scenario" 2>&1 >/dev/null)
{
  grep -E '^sweep[[:space:]]' "$scenario" | sed -E 's/^[^#]*#?[[:space:]]*//'
  echo "--"
  echo "$counts"
} | awk -v program="$program" '
  BEGIN { reading_cases = 1; failed = 0 }
  reading_cases && $0 == "--" { reading_cases = 0; next }
  reading_cases { cases[++n] = $0; next }
  /^instructions .* before the first sweep/ { start = $2 }
  /^sweep [0-9]+ instructions/ {
    i = $2; total[i] = $4; sense[i] = $6; waits[i] = $8; own[i] = $10; sweeps = i
  }
  END {
    printf "%s\n", program
    printf "  %d instructions before the first sweep\n", start
    printf "  %5s %7s %9s %8s %5s  %s\n", "sweep", "all", "key-sense", "io-waits", "own", "case"
    for (i = 1; i <= sweeps; i++) {
      limit = cases[i] ~ /^idle/ ? 1000 : cases[i] ~ /^one change/ ? 2000 : 0
      mark = limit && own[i] >= limit ? "  OVER " limit : ""
      if (mark != "") failed = 1
      printf "  %5d %7d %9d %8d %5d  %s%s\n", i, total[i], sense[i], waits[i], own[i], cases[i], mark
      if (cases[i] ~ /^idle/) { idle_sum += own[i]; idle_n++ }
    }
    if (sweeps != n) { printf "  %d sweeps counted, %d in the scenario\n", sweeps, n; failed = 1 }
    if (idle_n) printf "  own work per idle sweep: %d; per key-sense call %.1f, per I/O wait %.2f\n",
                       idle_sum / idle_n, sense[1] / 32, waits[1] / 4800
    exit failed
  }'
