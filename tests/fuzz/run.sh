#!/bin/bash
# Builds the fuzzers with clang in a build of their own and runs each for a bounded time from
# its seeds, with a fixed seed; prints how many runs each made and the edges of the program it
# covered. A failure a fuzzer finds ends this script with status 1, the input left as
# BUILD_DIR/crash-* (scenario_from_input turns a whole-run input into a scenario file).
#
#   tests/fuzz/run.sh [BUILD_DIR]        (default build/fuzz; FUZZ_SECONDS per fuzzer, default 60)
#
# Longer: FUZZ_SECONDS=3600 tests/fuzz/run.sh, or run one fuzzer on its own, e.g.
#   build/fuzz/whole_run_mpu_fuzzer -max_len=2048 -jobs=2 build/fuzz/corpus/whole_run_mpu_fuzzer
# Without clang or libFuzzer it skips (status 77), unless CI is set: then it fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/fuzz}
seconds=${FUZZ_SECONDS:-60}

missing() {
  echo "fuzz: $1"
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
}
command -v clang++ > /dev/null || missing "no clang++ (Debian: clang)"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  > "$probe/probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2> "$probe/log" ||
  missing "clang++ cannot link libFuzzer with the sanitizers (Debian: libclang-rt-14-dev)"

mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j2 > "$build/build.log" 2>&1 || { tail -50 "$build/build.log"; exit 1; }

# Seeds: the scenario files for the whole runs; a few files and numbers for the others.
corpus=$build/corpus
rm -rf "$corpus"
mkdir -p "$corpus/whole_run_mpu_fuzzer" "$corpus/whole_run_serial_fuzzer" \
         "$corpus/tone_names_fuzzer" "$corpus/parse_decimal_fuzzer"
"$build/seed_from_scenario" "$corpus/whole_run_mpu_fuzzer" "$repo"/tests/scenarios/*.scn || exit 1
cp "$corpus/whole_run_mpu_fuzzer"/* "$corpus/whole_run_serial_fuzzer"/
printf '\x00\x00\x0010\r\nPiano\r\nOrgan\r\n' > "$corpus/tone_names_fuzzer/channel-10"
printf '\x05\x40\x00\x1a\n\x95\x5c\x81\xa0\r\n\x1aafter' > "$corpus/tone_names_fuzzer/small-heap"
head -c 300 /dev/zero | tr '\0' 'n' | sed 's/^/\x06\x00\x00123456789012345\n/' \
  > "$corpus/tone_names_fuzzer/long-lines"
for n in 0 007 65535 65536 65537 32768 "+5" "5 "; do printf '%s' "$n" > "$corpus/parse_decimal_fuzzer/$n"; done

status=0
for fuzzer in parse_decimal_fuzzer tone_names_fuzzer whole_run_mpu_fuzzer whole_run_serial_fuzzer; do
  log=$build/$fuzzer.log
  (cd "$build" && "./$fuzzer" -max_total_time="$seconds" -seed=1 -max_len=2048 -timeout=10 \
     -print_final_stats=1 "$corpus/$fuzzer" > "$log" 2>&1)
  result=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  echo "$fuzzer: ${runs:-?} runs in ${seconds} s, cov: ${cov:-?} edges of the program"
  if [ "$result" -ne 0 ]; then
    grep -vE '^(INFO|#[0-9])' "$log" | head -40
    status=1
  fi
done
exit $status
