#!/usr/bin/env bash
# The picture and movie keys of qel --dev under a virtual X server, pressed
# as a demo maker would on the demo's own content (build/demo/unpacked; a
# small demo of a few effects when the build made none) at --scale 2: P
# saves the frame on screen into the current folder, the same file byte for
# byte as qel-capture --at writes for its time, and never over a file; R
# renders the range marked with I and O to an MP4 with its music in the
# background, while the keys are still answered, and one under way when qel
# ends is stopped. Started in the demo's folder, neither writes anything
# there.
# Usage: dev_outputs_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
capture=$build/tools/qel-capture
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$capture" "$tone" "$probe"
require_tools Xvfb xdotool ffprobe

e2e_setup dev-outputs
start_xvfb 1600x1200

# A small demo: a texture under the grid fill, metaballs, particles and the
# blob, all through the first minute of a tone.
small=$work/small
mkdir -p "$small/pics"
"$tone" 60 "$small/musikk.mp3" || exit 1
tiny_png >"$small/pics/red.png"
cat >"$small/script.qel" <<'SCRIPT'
effect gridfill 0 60000 pics\red.png 1.0 0 (0,0) w=640,h=480
effect metaballz 0 60000 pics\red.png 0.5 2 (0,0) w=640,h=480
effect particles 0 60000 pics\red.png 1.0 0 (0,0) w=640,h=480
effect sphharm 0 60000 pics\red.png 1.0 0 (0,0) w=640,h=480
SCRIPT

# Pictures at two places: where the run starts and 10 s before.
if [ -f "$build/demo/unpacked/script.qel" ]; then
  demo=$build/demo/unpacked
  from=62000  # the video; 10 s before, the blob in its light, with particles
else
  demo=$small
  from=12000
fi
files_of_demo() {
  (cd "$demo" && find . -type f | sort)
}
files_of_demo >"$work/demo-files"

# lines_of PATTERN: how many lines qel has printed that match.
lines_of() {
  grep -cE -- "$1" "$work/out"
}
# more_lines_than PATTERN N: whether more than N do, counted afresh on each poll.
more_lines_than() {
  [ "$(lines_of "$1")" -gt "$2" ] || ! kill -0 "$qel_pid" 2>/dev/null
}
# key_then KEY PATTERN: presses the key and waits for a new line matching
# PATTERN; sets said to it.
key_then() {
  local before
  before=$(lines_of "$2")
  xdo windowfocus --sync "$window" key "$1"
  wait_for more_lines_than "$2" "$before"
  said=$(grep -E -- "$2" "$work/out" | tail -n1)
  [ "$(lines_of "$2")" -gt "$before" ] || fail "no line matching '$2' after $1"
}
# start_qel_in FOLDER ARGS...: qel started with FOLDER as its current folder;
# sets window to its window, or ends the test.
start_qel_in() {
  local folder=$1
  shift
  (cd "$folder" && exec "$qel" "$@") >"$work/out" 2>"$work/err" &
  qel_pid=$!
  window=$("$probe" wait "$qel_pid" qel large)
  if [ -z "$window" ]; then
    echo "FAIL: no demo window came; qel said:" >&2
    grep -v '^ALSA lib' "$work/err" >&2
    exit 1
  fi
  wait_for more_lines_than '^start ' 0
}

# picture_like_capture: presses P and checks that the PNG it says it saved
# is in the current folder, 1280 x 960, and byte for byte what qel-capture
# --at writes for its time; sets t to that time.
picture_like_capture() {
  key_then p '^picture '
  t=$(sed -nE 's/^picture qel-([0-9]+)ms\.png: the frame at .*/\1/p' <<<"$said")
  if [ -z "$t" ]; then
    fail "P: '$said'"
    return 1
  fi
  echo "the frame at $t ms"
  if [ ! -f "$work/here/qel-${t}ms.png" ]; then
    fail "P: no qel-${t}ms.png in the current folder"
    return 1
  fi
  timeout "$patience" "$capture" --dev "$demo" --scale 2 --at "$t" "$work/capture.png" 2>"$work/capture.err" ||
    fail "qel-capture --at $t: $(cat "$work/capture.err")"
  cmp -s "$work/here/qel-${t}ms.png" "$work/capture.png" ||
    fail "P at $t ms is not byte for byte what qel-capture --dev --scale 2 --at $t writes"
  size=$(od -An -tu1 -j16 -N8 "$work/here/qel-${t}ms.png" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
  [ "$size" = "1280 960" ] || fail "P at --scale 2: a picture of $size, not 1280 960"
}

mkdir -p "$work/here"
echo "--- P on $demo at --scale 2: the frame on screen, as qel-capture --at draws it"
start_qel_in "$work/here" --dev "$demo" --scale 2 --mute --from "$from"
xdo windowfocus --sync "$window" key space
if picture_like_capture; then
  echo "--- P again on the same frame: a new name, the first file kept"
  key_then p '^picture '
  [[ "$said" == "picture qel-${t}ms-1.png: "* ]] || fail "P again: '$said', expected qel-${t}ms-1.png"
  cmp -s "$work/here/qel-${t}ms.png" "$work/here/qel-${t}ms-1.png" || fail "P again drew another picture"
fi
echo "--- 10 s back, P again"
key_then shift+Left '^seek '
picture_like_capture

echo "--- R without a range says so"
key_then r '^movie '
[[ "$said" == "movie not started: no range to render"* ]] || fail "R without a range: '$said'"

echo "--- I, Right, O mark a second; R renders it in the background"
key_then i '^mark in '
in=${said#mark in }
key_then Right '^seek '
key_then o '^mark out '
out=${said#mark out }
[ "$out" = $((in + 1000)) ] || fail "marks: in $in, out $out"
key_then r '^movie '
# What a loop of the marks plays: from a ms after the in mark to the out.
first=$((in + 1))
movie="qel-$first-${out}ms.mp4"
[ "$said" = "movie $movie: rendering $first to $out ms" ] || fail "R: '$said'"
key_then r '^movie '
[[ "$said" == "movie not started: $movie is still rendering"* ]] || fail "R while rendering: '$said'"
key_then Left '^seek '  # the demo is still answered
rendered() {
  grep -q "^movie $movie: \(done\|failed\)" "$work/out" || ! kill -0 "$qel_pid" 2>/dev/null
}
patience=$((patience * 3)) wait_for rendered
if grep -qx "movie $movie: done" "$work/out"; then
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/here/$movie" | sort | tr '\n' ' ')
  [ "$streams" = "audio video " ] || fail "the movie holds the streams: $streams"
  seconds=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$work/here/$movie")
  echo "the movie's video: $seconds s for the range of $(((out - in))) ms"
  awk -v s="${seconds:-0}" -v ms=$((out - in)) 'BEGIN { d = s * 1000 - ms; exit !(d >= -1000 / 60 && d <= 1000 / 60 + 0.5) }' ||
    fail "the movie's video lasts $seconds s, not $((out - in)) ms within a frame"
else
  fail "no line saying the movie is done: $(grep "^movie $movie" "$work/out" | tail -n1)"
fi

echo "--- R again takes the next name; Escape stops it, leaving no empty file"
again="qel-$first-${out}ms-1.mp4"
key_then r '^movie '
[ "$said" = "movie $again: rendering $first to $out ms" ] || fail "R again: '$said'"
xdo windowfocus --sync "$window" key Escape Escape  # the second ends qel --dev
wait_qel
[ "$status" = 1 ] || fail "exit status $status after Escape"
# Stopped, it is named for the shorter range it holds.
ended=$(sed -n "/^movie $again: rendering/,\$p" "$work/out" |
  grep -E "^movie ($again|qel-$first-[0-9]+ms(-[0-9]+)?\.mp4): (stopped|done)" | tail -n1)
echo "$ended"
[ -n "$ended" ] || fail "the movie under way at the end: '$(tail -n1 "$work/out")'"
left=$(sed -E 's/^movie ([^:]*): .*/\1/' <<<"$ended")
if [ -n "$ended" ] && [ -e "$work/here/$left" ]; then
  ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/here/$left" | grep -qx video ||
    fail "the movie stopped at the end is not a playable file"
fi
[ "$(files_of_demo)" = "$(cat "$work/demo-files")" ] || fail "qel wrote into the demo's folder"

echo "--- started in the demo's folder, P and R write nothing there"
start_qel_in "$small" --dev . --mute
key_then p '^picture '
[[ "$said" == "picture not saved: the current folder is the demo's folder"* ]] || fail "P in the demo's folder: '$said'"
key_then i '^mark in '
key_then Right '^seek '
key_then o '^mark out '
key_then r '^movie '
[[ "$said" == "movie not started: the current folder is the demo's folder"* ]] ||
  fail "R in the demo's folder: '$said'"
xdo windowfocus --sync "$window" key Escape Escape
wait_qel
[ "$status" = 1 ] || fail "exit status $status after Escape in the demo's folder"
written=$(cd "$small" && find . -name 'qel-*')
[ -z "$written" ] || fail "written into the demo's folder: $written"

if [ "$failures" -ne 0 ]; then
  echo "qel printed:" >&2
  cat "$work/out" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  echo "$failures picture and movie check(s) failed" >&2
  exit 1
fi
echo "all picture and movie checks passed"
