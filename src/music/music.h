#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DemoState;
struct MusicSample;
struct Pcm;

// The audio outputs tried in turn: the system's default output, then a
// no-sound output that plays the music silently in real time.
enum MusicDevice : int32_t { kMusicDeviceSilent = 0, kMusicDeviceDefault = 1 };

// Opens an audio output (device 1, else device 0) and decodes the whole MP3
// into demo.sample; the data may be freed as soon as this returns. False,
// after one line on standard error, when no output opens or the music cannot
// be decoded: the process should then end with 0.
bool music_init(DemoState& demo, const uint8_t* data, size_t size);

// Decode only: from now on music_init decodes the music but opens no audio
// output at all, as for rendering the demo offline, where the caller keeps
// the time. The program never sets this.
void music_set_decode_only(bool decodeOnly);

// The decoded music held by demo.sample; null before music_init.
const Pcm* music_pcm(const DemoState& demo);

// The same on one given device only, with the clock read from now (a
// monotonic source in nanoseconds; null for the system's).
bool music_init_on(DemoState& demo, const uint8_t* data, size_t size, MusicDevice device,
                   int64_t (*now)() = nullptr);

// Puts other music in place of the loaded one, keeping the position: the
// output plays on from the same frame of the new music. False, with the old
// music kept and error set, when data does not decode or differs in rate or
// channel count from the music playing.
bool music_replace(DemoState& demo, const uint8_t* data, size_t size, std::string* error);

// Plays the music once from its start. False when the output cannot start.
bool music_start(DemoState& demo);

// The demo time: the playing position in whole milliseconds, truncated. It
// moves smoothly between the output's buffers, never goes back, and goes on
// in real time after the music has ended. 0 before music_start.
int32_t music_time_ms(DemoState& demo);

// Stops the music, closes the output and frees the decoded music. Safe to
// call whether or not the music was started or loaded.
void music_stop(DemoState& demo);

// The device the music plays on (kMusicDeviceSilent or kMusicDeviceDefault);
// -1 before music_init.
int32_t music_device(const DemoState& demo);

// The no-sound output's work at time nowNs: hands every buffer that is due
// by then. Its thread calls this; tests call it with their own times.
void music_silent_output_tick(DemoState& demo, int64_t nowNs);
