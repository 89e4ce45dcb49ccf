#!/usr/bin/env bash
# The whole suite, run again and again on a busy machine: the runs that tell a test that passes
# by luck from one that passes. Each run is the README's `ctest`, in a world of its own (its own
# /tmp, /dev/shm, loopback network and IPC namespace, and its own copy-on-write view of the tree
# and build), so that several run side by side without meeting in a socket, a display number or a
# file. The processes stay in one namespace: /proc/locks, as a test reads it, names a lock's holder
# only where the process that took it can be seen.
#
#   tests/repeat_suite.sh [--runs N] [--at-once K] [--load stress|two-cores] [--tests REGEX] [BUILD]
#
#   --load stress     stress-ng keeps every core busy for the whole time; each run is
#                     `ctest -j$(nproc)`
#   --load two-cores  each run has two cores of its own (taskset), `ctest -j2`, and nothing else
#                     runs on them
#   --tests REGEX     only the tests whose names match (ctest -R), to try a few at a time
#
# It needs root (for the namespaces and the overlay) and prints, for each run, its tally and the
# tests that failed; the logs (each test's whole output, with the figures the tests print, such as
# the JACK tests' count of what the server lost) stay in a folder it names. It ends with the count
# of runs in which every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$(pwd)

runs=20 at_once=2 load=stress build=build tests=
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --at-once) at_once=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --tests) tests=$2; shift 2 ;;
    -*) echo "usage: tests/repeat_suite.sh [--runs N] [--at-once K] [--load stress|two-cores] [--tests REGEX] [BUILD]" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
case "$load" in stress | two-cores) ;; *) echo "repeat_suite.sh: --load is stress or two-cores, not '$load'" >&2; exit 2 ;; esac
[ "$(id -u)" = 0 ] || { echo "repeat_suite.sh: needs root, for a world of its own for each run" >&2; exit 1; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "repeat_suite.sh: $build is no build with tests (cmake -DBUILD_TESTING=ON)" >&2; exit 1; }
build=$(cd "$build" && pwd)
cores=$(nproc)
if [ "$load" = two-cores ] && ((at_once * 2 > cores)); then
  echo "repeat_suite.sh: $at_once runs of two cores each need $((at_once * 2)) cores; this machine has $cores" >&2
  exit 2
fi

logs=$(mktemp -d /var/tmp/sonapad-repeat.XXXXXX)
echo "repeat_suite.sh: $runs runs, $at_once at once, load $load; logs in $logs"

# On the way out, stress-ng and whatever a run left (a run stopped halfway leaves its tests'
# servers): every process in a network namespace that one of the runs made, and nothing else.
stress_pid=
clean_up() {
  [ -z "$stress_pid" ] || kill "$stress_pid" 2>/dev/null || true
  local spaces process
  spaces=$(cat "$logs"/run-*/net-namespace 2>/dev/null || true)
  [ -n "$spaces" ] || return 0
  for process in /proc/[0-9]*; do
    if grep -qxF "$(readlink "$process/ns/net" 2>/dev/null)" <<< "$spaces"; then
      kill -9 "${process#/proc/}" 2>/dev/null || true
    fi
  done
}
trap clean_up EXIT
trap 'exit 130' INT TERM
if [ "$load" = stress ]; then
  command -v stress-ng >/dev/null || { echo "repeat_suite.sh: stress-ng is missing (setup/setup.sh --tests)" >&2; exit 1; }
  stress-ng --cpu "$cores" --quiet &
  stress_pid=$!
fi

# One run, in slot SLOT (which two cores, for two-cores): the tree seen through an overlay whose
# changes land in the run's own folder, fresh tmpfs for /tmp and /dev/shm, loopback up.
one_run() {
  local number=$1 slot=$2 dir=$logs/run-$1
  mkdir -p "$dir/upper" "$dir/work"
  local jobs=$cores pin=()
  if [ "$load" = two-cores ]; then
    jobs=2
    pin=(taskset -c "$((slot * 2)),$((slot * 2 + 1))")
  fi
  local started=$SECONDS
  "${pin[@]}" unshare --mount --propagation private --net --ipc --uts \
    sh -c '
      set -e
      readlink /proc/self/ns/net > "$2/net-namespace"
      mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$1"
      mount -t tmpfs -o mode=1777 tmpfs /tmp
      mount -t tmpfs -o size=1g,mode=1777 tmpfs /dev/shm
      ip link set lo up
      cd "$1"
      exec ctest --test-dir "$3" -j"$4" --output-on-failure -V ${5:+-R "$5"}
    ' sh "$tree" "$dir" "$build" "$jobs" "$tests" > "$dir/ctest.log" 2>&1 || true
  local tally failed
  tally=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$dir/ctest.log" | tail -1 || true)
  failed=$(sed -n '/The following tests FAILED:/,$p' "$dir/ctest.log" | grep -E '^\s+[0-9]+ - ' | sed 's/^\s*[0-9]* - //' | tr '\n' ';' || true)
  printf 'run %2d (%4d s): %s%s\n' "$number" "$((SECONDS - started))" "${tally:-no tally: see $dir/ctest.log}" \
    "${failed:+  failed: $failed}" | tee -a "$logs/summary"
}

slots=()
for ((s = 0; s < at_once; s++)); do slots[s]=; done
next=1
# Until every run has been started and has ended (stress-ng, a job of this shell too, runs on).
running() {
  local pid
  for pid in "${slots[@]}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then return 0; fi
  done
  return 1
}
while ((next <= runs)) || running; do
  for ((s = 0; s < at_once; s++)); do
    pid=${slots[s]}
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then continue; fi
    if ((next <= runs)); then
      one_run "$next" "$s" &
      slots[s]=$!
      next=$((next + 1))
    else
      slots[s]=
    fi
  done
  sleep 2
done
clean=$(grep -c ' 100% tests passed' "$logs/summary" || true)
echo "repeat_suite.sh: $clean of $runs runs passed every test (load $load)"
[ "$clean" = "$runs" ]
