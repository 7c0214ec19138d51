#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs them, then renders a few seconds of the default demo
# with the sanitized qel-capture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_BENCH=OFF -DQEL_CONTENT=OFF >/dev/null
cmake --build build-asan
# The graphics and audio libraries keep allocations until exit; only our own
# leaks count.
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
# Two rasterizer threads, as Mesa picks on two cores by itself. The programs
# otherwise ask for eight by adding LP_NUM_THREADS to their environment, and
# both the added variable and the extra threads (LeakSanitizer stops every
# thread for its check at exit) have gone with crashes of its tracer.
export LP_NUM_THREADS=2
log="$(mktemp)"
if ! ctest --test-dir build-asan --output-on-failure -j2 2>&1 | tee "$log"; then
  # Now and then LeakSanitizer's own tracer crashes while it stops the
  # threads for the check at exit ("Tracer caught signal 11", then "has
  # encountered a fatal error"): a fault of the tool, after the test has
  # passed. Only when that is the whole story are the failed tests run once
  # more; any report of a leak, a memory error or undefined behaviour fails.
  if grep -q 'LeakSanitizer has encountered a fatal error' "$log" &&
     ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|\[  FAILED  \]' "$log"; then
    echo "LeakSanitizer's tracer crashed; the failed tests once more:"
    ctest --test-dir build-asan --output-on-failure --rerun-failed
  else
    rm -f "$log"
    exit 1
  fi
fi
rm -f "$log"

# The demo's own content comes from the regular build (scripts/test.sh makes
# it); generating it again under the sanitizers would only be slower.
if [ ! -f build/demo/we_rule.qel ] || [ ! -f build/demo/video.avi ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target demo_content
fi
# From 0:59 to 1:03: the squid, a picture overlay and the start of the video.
root="$PWD"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp build/demo/we_rule.qel build/demo/video.avi "$work/"
echo "rendering 0:59 to 1:03 of the demo with the sanitized qel-capture"
(cd "$work" && "$root/build-asan/tools/qel-capture" --fps 10 --from 59000 --to 63000 frames/)
echo "frames rendered: $(ls "$work/frames" | wc -l)"
