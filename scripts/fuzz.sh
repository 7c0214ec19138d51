#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# the given number of seconds (default 30), starting from fuzz/corpus/<name>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON \
  -DQEL_TESTS=OFF -DQEL_BENCH=OFF -DQEL_CONTENT=OFF >/dev/null
cmake --build build-fuzz
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
for target in build-fuzz/fuzz/fuzz_*; do
  name="$(basename "$target")"
  corpus="build-fuzz/corpus/${name#fuzz_}"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/${name#fuzz_}" ]; then cp -r "fuzz/corpus/${name#fuzz_}/." "$corpus/"; fi
  echo "fuzzing $name for ${seconds}s"
  # The last progress line (coverage, corpus, executions a second) and the
  # number of runs; a finding ends the script with the fuzzer's report.
  log="build-fuzz/$name.log"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    exit 1
  fi
  grep -E '^#[0-9]+' "$log" | tail -n 1
  grep -E '^(Done|stat::number_of_executed_units)' "$log" | tail -n 2
done
