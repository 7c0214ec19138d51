#!/usr/bin/env bash
# Measures how well the real qel keeps picture and sound together: a demo of
# white flashes and clicks at the same music times plays in a window on a
# virtual X server and into a PulseAudio null sink of its own, while one
# ffmpeg records the window and the sink's monitor on one wall clock; then
# the offset of every flash from its click is printed with their median and
# the worst. Skipped (exit 77) when Xvfb, pulseaudio or ffmpeg is missing,
# or when a frame took longer than a flash and left one undrawn.
# Usage: av_sync_e2e.sh BUILD_DIR SOURCE_DIR
# AV_SYNC_FPS sets how often the window is grabbed (60 when not set);
# AV_SYNC_KEEP=FILE keeps the recording there; AV_SYNC_HEAVY=1 draws
# metaballs and particles under the flashes, for frames of 20-40 ms;
# AV_SYNC_SOUND_DELAY=MS plays with --sound-delay MS, which moves the
# picture that much later (the bounds below then move with it);
# AV_SYNC_AUDIO_DRIVER=alsa plays through SDL's ALSA output instead, which
# ALSA's pulse plugin carries to the same sink (pulseaudio when not set).
# That way the sink holds the sound for its own latency (some 21 ms) on top
# of the two buffers qel allows for ALSA, and nothing tells SDL of it: the
# picture leads by about 30 ms, which is what --sound-delay is for.
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
qelpack=$build/tools/qelpack
clicks=$build/tests/make-click-mp3
measure=$build/tests/av-sync-measure
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$qelpack" "$clicks" "$measure" "$probe"
for tool in Xvfb pulseaudio ffmpeg; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: missing $tool (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
devices=$(ffmpeg -hide_banner -devices 2>/dev/null)
for device in x11grab pulse; do
  if ! grep -q " $device " <<<"$devices"; then
    echo "SKIP: this ffmpeg cannot read from $device"
    exit 77
  fi
done
fps=${AV_SYNC_FPS:-60}

e2e_setup av-sync
pulse_pid=
ffmpeg_pid=
on_exit() {
  [ -n "$ffmpeg_pid" ] && kill -9 "$ffmpeg_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
}

# fail WHAT [LOG...]: says what went wrong, shows the logs, and ends (a
# measurement has nothing more to say after one failure).
fail() {
  echo "FAIL: $1" >&2
  shift
  for log in "$@"; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log"):" >&2
    grep -v '^ALSA lib' "$log" | tail -n 30 >&2
  done
  exit 1
}

# Ten flashes, 80 ms each, and ten clicks, 0.737 s apart so that the grabs
# meet them at different phases. A row drawn for start < t ≤ end shows from
# the first frame that reads its start + 1, where the click begins.
times=()
for i in $(seq 0 9); do times+=($((2000 + 737 * i))); done
content=$work/content
demo=$work/demo
mkdir -p "$content" "$demo"
"$clicks" 10 "$content/musikk.mp3" "${times[@]}" || fail "make-click-mp3 failed"
ffmpeg -hide_banner -loglevel error -f lavfi -i color=white:size=16x16 -frames:v 1 "$content/white.png" ||
  fail "ffmpeg could not write a white texture"
ffmpeg -hide_banner -loglevel error -f lavfi -i color=0x202020:size=16x16 -frames:v 1 "$content/dark.png" ||
  fail "ffmpeg could not write a dark texture"
{
  if [ -n "${AV_SYNC_HEAVY:-}" ]; then
    echo "effect metaballz 0 12000 dark.png 1.5 0 (0,0) w=640,h=480"
    echo "effect particles 0 12000 dark.png 1.5 0 (0,0) w=640,h=480"
  fi
  for t in "${times[@]}"; do
    echo "effect putpic $((t - 1)) $((t + 79)) white.png 0 0 (0,0) w=640,h=480"
  done
} >"$content/script.qel"
"$qelpack" pack "$demo/we_rule.qel" "$content" >"$work/qelpack.log" 2>&1 || fail "qelpack failed"
echo "no video" >"$demo/video.avi"

# A PulseAudio server of this test's own, run as whoever runs the test (root
# too), with one null sink and a socket in the scratch folder.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime PULSE_RUNTIME_PATH=$work/runtime/pulse
mkdir -p "$HOME" "$PULSE_RUNTIME_PATH"
chmod 700 "$XDG_RUNTIME_DIR"
socket=$work/runtime/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no --high-priority=no \
  --disallow-module-loading --log-target=stderr \
  -L "module-null-sink sink_name=qel_av rate=44100 channels=2" \
  -L "module-native-protocol-unix socket=$socket auth-anonymous=1" >"$work/pulse.log" 2>&1 &
pulse_pid=$!
# pulse_ready: the socket is there, or the server has given up.
pulse_ready() {
  [ -S "$socket" ] || ! kill -0 "$pulse_pid" 2>/dev/null
}
wait_for pulse_ready
[ -S "$socket" ] || fail "pulseaudio did not start" "$work/pulse.log"
export PULSE_SERVER=unix:$socket SDL_AUDIODRIVER=${AV_SYNC_AUDIO_DRIVER:-pulseaudio}

start_xvfb
sound_delay=${AV_SYNC_SOUND_DELAY:-0}
(cd "$demo" && exec "$qel" --windowed --stats --sound-delay "$sound_delay") >"$work/qel.log" 2>&1 &
qel_pid=$!
window=$("$probe" wait "$qel_pid" qel demo | head -n1)
[ -n "$window" ] || fail "no demo window came" "$work/qel.log"

# The middle 64 × 64 pixels of the window, and the sink's monitor, both
# stamped with the wall clock (x11grab by its nature, the pulse input with
# its own latency taken off), kept as they come.
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -thread_queue_size 4096 -f x11grab -draw_mouse 0 -framerate "$fps" -window_id "$window" \
  -grab_x 288 -grab_y 208 -video_size 64x64 -i "$DISPLAY" \
  -thread_queue_size 4096 -f pulse -server "$PULSE_SERVER" -sample_rate 44100 -channels 2 -fragment_size 1764 \
  -i qel_av.monitor \
  -map 0:v -map 1:a -c copy -copyts -f nut "$work/recording.nut" >"$work/ffmpeg.log" 2>&1 &
ffmpeg_pid=$!

# The demo ends by itself after its last row.
wait_qel
kill -INT "$ffmpeg_pid" 2>/dev/null
# ffmpeg_ended: whether the recording has been written out.
ffmpeg_ended() {
  ! kill -0 "$ffmpeg_pid" 2>/dev/null
}
wait_for ffmpeg_ended
kill -9 "$ffmpeg_pid" 2>/dev/null
ffmpeg_pid=
[ "$status" = 1 ] || fail "qel ended with $status instead of playing to its end" "$work/qel.log"
[ -s "$work/recording.nut" ] || fail "ffmpeg recorded nothing" "$work/ffmpeg.log"
[ -n "${AV_SYNC_KEEP:-}" ] && cp "$work/recording.nut" "$AV_SYNC_KEEP"

"$measure" "$work/recording.nut" >"$work/measured" 2>&1 || fail "the recording could not be measured" "$work/measured"
cat "$work/measured"
grep -A3 -i "^frame" "$work/qel.log"

# The rig works: every flash and every click found and paired.
grep -q "^flashes [0-9]* clicks 0 " "$work/measured" &&
  fail "no click reached the sink: qel played on no sound output" "$work/qel.log" "$work/pulse.log"
if ! grep -q "^flashes ${#times[@]} clicks ${#times[@]} matched ${#times[@]}$" "$work/measured"; then
  # A frame that took longer than a flash lasts can leave a flash undrawn:
  # then the machine was too busy to measure anything, which is no fault.
  slowest=$(awk '/^frame time/ { print $NF }' "$work/qel.log")
  if awk -v s="${slowest:-0}" 'BEGIN { exit !(s > 80) }'; then
    echo "SKIP: a frame took $slowest ms, longer than a flash (80 ms): the machine was too busy to measure"
    exit 77
  fi
  fail "not every flash was found and paired with its click" "$work/ffmpeg.log" "$work/qel.log"
fi

# Each frame is drawn for the music heard in the middle of its time on
# screen, so the flashes fall as often before their clicks as after (medians
# of +1 to +4 ms here, each flash within 11 ms, with a build running beside).
# What must not happen is the picture leading by more than half a frame, as
# it does when the clock counts audio as heard the moment the output takes
# it, or trailing by a frame and a half, as a frame drawn for the moment it
# reads the clock does on a busy machine.
read -r median worst < <(awk '/^median/ { print $2, $5 }' "$work/measured")
half_grab=$(awk '/^grabs/ { printf "%.1f", $5 / 2 }' "$work/measured")
echo "median $median ms, worst $worst ms; each flash time is known to ±$half_grab ms (half the interval of the $fps Hz grabs)"
awk -v m="$median" -v d="$sound_delay" 'BEGIN { exit !(m - d >= -8.3) }' ||
  fail "the picture leads the sound: median offset $median ms"
awk -v m="$median" -v d="$sound_delay" 'BEGIN { exit !(m - d <= 25) }' ||
  fail "the picture lags the sound by more than a frame and a half: median offset $median ms"
exit 0
