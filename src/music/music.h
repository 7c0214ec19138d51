#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "music/mp3_decode.h"

struct DemoState;
struct MusicSample;

// The audio outputs tried in turn: the system's default output, then a
// no-sound output that plays the music silently in real time.
enum MusicDevice : int32_t { kMusicDeviceSilent = 0, kMusicDeviceDefault = 1 };

// Opens an audio output (device 1, else device 0) and the MP3 into
// demo.sample, which keeps its own copy of the file and decodes it as it
// plays, a little ahead of the output; the data may be freed as soon as this
// returns. False, after one line on standard error, when no output opens or
// the music cannot be decoded: the process should then end with 0.
bool music_init(DemoState& demo, const uint8_t* data, size_t size);

// Decode only: from now on music_init decodes the music but opens no audio
// output at all, as for rendering the demo offline, where the caller keeps
// the time. The program never sets this.
void music_set_decode_only(bool decodeOnly);

// Mute: from now on music_init plays on the no-sound output only; the clock
// still runs in real time.
void music_set_mute(bool mute);

// The loaded music's rate, channels and length in frames; all 0 before
// music_init.
Mp3Info music_info(const DemoState& demo);

// The loaded music's length in whole milliseconds; 0 before music_init.
int32_t music_length_ms(const DemoState& demo);

// The frames [frame, frame + frameCount) of the loaded music into out
// (interleaved), silence before its start and past its end: for rendering
// offline, which reads the music in order.
void music_read(DemoState& demo, int64_t frame, int16_t* out, int64_t frameCount);

// The bytes of decoded audio the loaded music holds: a few tenths of a
// second of it, whatever its length.
size_t music_decoded_bytes(const DemoState& demo);

// The same on one given device only, with the clock read from now (a
// monotonic source in nanoseconds; null for the system's).
bool music_init_on(DemoState& demo, const uint8_t* data, size_t size, MusicDevice device,
                   int64_t (*now)() = nullptr);

// Other music in place of the loaded one, keeping the position: the output
// plays on from the same frame of the new music. Refused, with the old music
// kept and error set, when data does not decode or differs in rate or
// channel count from the music playing.
enum class MusicReplaced { Nothing, Pending, Replaced, Refused };

// Starts preparing data to replace the music, on a thread of its own, so
// that the caller's frames go on meanwhile; a later call supersedes one not
// yet taken. Takes data over (from malloc; freed with free), so that not
// even a copy of it is made on the caller's thread.
void music_replace_start(DemoState& demo, uint8_t* data, size_t size);

// The same for the music file at path, which is read on that thread too; a
// file that cannot be read is Refused, error saying why.
void music_replace_start_file(DemoState& demo, const std::string& path);

// Puts the prepared music in place once it is ready. Nothing when no
// replacement was started, Pending while it is being prepared (or while
// the thread preparing it holds what they share); Replaced or Refused once,
// for the latest started. Never waits for the preparation.
MusicReplaced music_replace_take(DemoState& demo, std::string* error);

// Both, waiting for the preparation: true when the music was replaced.
bool music_replace(DemoState& demo, const uint8_t* data, size_t size, std::string* error);

// Plays the music once from its start. False when the output cannot start.
bool music_start(DemoState& demo);

// The same from demo time ms on: the first frame of music played is the
// first that reads as ms, and so does the first music_time_ms.
bool music_start_at(DemoState& demo, int32_t ms);

// Moves the playing music to demo time ms (0 for less), sample-exactly: the
// next music_time_ms reads ms and the output goes on from the first frame
// that reads as ms; the time holds there until that frame is heard. A paused
// music stays paused there.
void music_seek(DemoState& demo, int32_t ms);

// Pauses the music: the output plays silence and the demo time holds.
// music_resume plays on from the frame where it held, never earlier.
void music_pause(DemoState& demo);
void music_resume(DemoState& demo);
bool music_paused(const DemoState& demo);

// The demo time: the position of the music being heard, in whole
// milliseconds, truncated: what the output has been handed less what it
// still holds (music_output_latency_ns). It moves smoothly between the
// output's buffers, never goes back except by music_seek, holds while
// paused, and goes on in real time after the music has ended. 0 before
// music_start.
int32_t music_time_ms(DemoState& demo);

// Stops the music, closes the output and frees the music. Safe to call
// whether or not the music was started or loaded.
void music_stop(DemoState& demo);

// How long after the callback of SDL's audio back end driver hands over a
// buffer of bufferFrames frames at rate its first frame is heard: what the
// back end has queued ahead of it when it calls back. PulseAudio's is asked
// for one buffer of latency and calls back as soon as it has written the
// buffer before: one buffer. ALSA's writes into a ring of two buffers and
// calls back once the buffer before is in, the ring full: two. Other back
// ends that play sound are taken as PulseAudio's; the dummy and disk back
// ends play nothing, so none.
int64_t music_output_latency_ns(const char* driver, int32_t rate, int32_t bufferFrames);

// The device the music plays on (kMusicDeviceSilent or kMusicDeviceDefault);
// -1 before music_init.
int32_t music_device(const DemoState& demo);

// What the output's callback does: fills out with the next frameCount frames
// (interleaved, silence past the end or while paused) and tells the clock.
// The default output calls it; tests call it in place of an output.
void music_output_fill(DemoState& demo, int16_t* out, int32_t frameCount);

// The platform's own output, should it have failed since it opened (a page
// that would not load the browser's audio worklet), gives way to SDL's
// output, else to the no-sound one, and standard error says which. The
// frame loop asks on each frame where the platform runs no threads.
void music_output_check(DemoState& demo);

// The no-sound output's work at time nowNs: hands every buffer that is due
// by then. Its thread calls this; tests call it with their own times.
void music_silent_output_tick(DemoState& demo, int64_t nowNs);
