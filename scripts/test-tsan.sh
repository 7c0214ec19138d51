#!/usr/bin/env bash
# Builds the tests and the programs with ThreadSanitizer into build-tsan/ and
# runs those with threads of their own at work: the music's stream, its two
# outputs and its loader, the folder watch, the authoring mode's reloads, and
# qel --dev itself under a virtual X server (files edited, music saved while
# it plays, seeks). Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_TSAN=ON -DQEL_BENCH=OFF -DQEL_CONTENT=OFF >/dev/null
cmake --build build-tsan

# Every process with a report writes it to a file of its own here: the
# programs the scripts start do not always end with the tool's status.
reports="$PWD/build-tsan/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan_suppressions.txt:print_suppressions=0:log_path=$reports/report"

tests='^(MusicClock|Mp3Decode|Mp3Stream|SilentOutput|MusicPlayer|Music|MusicReplace|FolderWatch|AuthoringMode)\.'
tests+='|^(dev_e2e|music_reload_e2e|transport_e2e)$'
status=0
ctest --test-dir build-tsan --output-on-failure -j2 -R "$tests" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  cat "$reports"/*
  echo "ThreadSanitizer reported races; each report is above" >&2
  exit 1
fi
exit "$status"
