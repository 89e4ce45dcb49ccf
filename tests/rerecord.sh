#!/usr/bin/env bash
# After a deliberate change of what the program or the virtual PC-98 does: writes every expected
# report anew and shows what changed, to be read through before it is committed.
#   tests/rerecord.sh [BUILD_DIR]          (default: build)
# The tests labelled record write their reports (the host-linked runners those of
# tests/scenarios/, the x86 bench those of its own test programs in bench/tests/); then every
# scenario test runs against the new reports, so the checked builds and the DOS programs in the
# bench must agree with them; last, git shows the reports that changed.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j"$(nproc)" > /dev/null || exit 1
UPDATE=1 ctest --test-dir "$build" -L record -j"$(nproc)" --output-on-failure > /dev/null ||
  { echo "rerecord: a runner failed; nothing was checked" >&2; exit 1; }
ctest --test-dir "$build" -R '^(scenario|bench)\.' -j"$(nproc)" --output-on-failure | tail -n 3
checked=${PIPESTATUS[0]}
git --no-pager diff --stat -- '*.report'
git --no-pager diff -- '*.report'
exit "$checked"
