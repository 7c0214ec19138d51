#include "demo/program_name.h"
#include "music/music.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "music/mp3_decode.h"
#include "archive/member_source.h"
#include "music/music_clock.h"
#ifdef __EMSCRIPTEN__
#include "music/web_audio.h"
#endif
#include "demo/demo_state.h"

namespace {

// Frames per buffer the outputs take at a time (about 23 ms at 44100 Hz).
constexpr int kBufferFrames = 1024;

}  // namespace

// The decoded music and the output playing it. The output's thread hands
// buffers while the main thread reads the clock, so both go through lock.
struct MusicSample {
    Pcm pcm;
    MusicDevice device = kMusicDeviceSilent;
    int64_t (*now)() = monotonic_now_ns;

    std::mutex lock;
    MusicClock clock;
    int64_t handedFrames = 0;  // the next frame to hand; counts on in silence after the end
    bool playing = false;
    bool paused = false;  // playing, but handing nothing and the clock held
    // The no-sound output hands frame dueFrame at dueNs and the rest in real
    // time after it; moved by every start, seek and resume.
    int64_t dueNs = 0;
    int64_t dueFrame = 0;
    int64_t moves = 0;  // seeks and pauses so far, to wake the no-sound output

    bool audioSubsystem = false;
    SDL_AudioDeviceID audio = 0;
    int64_t latencyNs = 0;  // from a hand-over until it is heard

    // The no-sound output's thread, when it runs on the system's clock.
    std::thread silentThread;
    std::condition_variable silentWake;
    bool silentStop = false;
};

namespace {

// Hands the next frameCount frames to the output (into out, when it has a
// buffer), silence past the music's end, and tells the clock. Called with
// the lock held.
void hand_frames(MusicSample& sample, int16_t* out, int64_t frameCount, int64_t atNs)
{
    if (out) {
        const int channels = sample.pcm.channels;
        const int64_t available = std::clamp<int64_t>(sample.pcm.frameCount() - sample.handedFrames, 0, frameCount);
        if (available > 0) {
            std::memcpy(out, sample.pcm.samples.data() + sample.handedFrames * channels,
                        static_cast<size_t>(available * channels) * sizeof(int16_t));
        }
        std::memset(out + available * channels, 0, static_cast<size_t>((frameCount - available) * channels) * sizeof(int16_t));
    }
    clock_handed(sample.clock, sample.handedFrames, frameCount, atNs);
    sample.handedFrames += frameCount;
}

void audio_callback(void* userdata, Uint8* stream, int length)
{
    MusicSample& sample = *static_cast<MusicSample*>(userdata);
    const int64_t frames = length / static_cast<int>(sizeof(int16_t) * sample.pcm.channels);
    std::lock_guard<std::mutex> guard(sample.lock);
    if (!sample.playing || sample.paused) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    hand_frames(sample, reinterpret_cast<int16_t*>(stream), frames, sample.now());
}

int64_t frames_to_ns(int64_t frames, int32_t rate)
{
    return frames / rate * 1000000000 + frames % rate * 1000000000 / rate;
}

// When the silent output takes its next buffer: the moment its first frame
// is due.
int64_t next_due_ns(const MusicSample& sample)
{
    return sample.dueNs + frames_to_ns(sample.handedFrames - sample.dueFrame, sample.pcm.rate);
}

void silent_output_tick(MusicSample& sample, int64_t nowNs)
{
    if (!sample.playing || sample.paused) return;
    while (next_due_ns(sample) <= nowNs) hand_frames(sample, nullptr, kBufferFrames, next_due_ns(sample));
}

[[maybe_unused]] void run_silent_output(MusicSample* sample)  // unused in a browser
{
    std::unique_lock<std::mutex> guard(sample->lock);
    while (!sample->silentStop) {
        if (sample->paused) {
            sample->silentWake.wait(guard, [sample] { return sample->silentStop || !sample->paused; });
            continue;
        }
        silent_output_tick(*sample, sample->now());
        // Woken early by a seek, a pause or the stop.
        const int64_t due = next_due_ns(*sample);
        const int64_t moves = sample->moves;
        sample->silentWake.wait_until(guard, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)),
                                      [sample, moves] { return sample->silentStop || sample->moves != moves; });
    }
}

// From now on the output hands audio from frame on, with its next buffer,
// and the clock reads that frame's position next. Called with the lock held.
void play_from(MusicSample& sample, int64_t frame, int64_t nowNs)
{
    sample.handedFrames = frame;
    sample.dueFrame = frame;
    sample.dueNs = nowNs;
    ++sample.moves;
    clock_seek(sample.clock, frame);
}

bool open_default_output(MusicSample& sample)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    sample.audioSubsystem = true;
    SDL_AudioSpec want{};
    want.freq = sample.pcm.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(sample.pcm.channels);
    want.samples = kBufferFrames;
    want.callback = audio_callback;
    want.userdata = &sample;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    sample.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sample.audio == 0) return false;
    sample.latencyNs = music_output_latency_ns(SDL_GetCurrentAudioDriver(), have.freq, have.samples);
#ifdef __EMSCRIPTEN__
    // Past SDL's buffer, the browser's own way to the loudspeaker.
    sample.latencyNs += web_audio_latency_ns();
#endif
    return true;
}

void close_output(MusicSample& sample)
{
    if (sample.audio) {
        SDL_CloseAudioDevice(sample.audio);  // waits for a running callback
        sample.audio = 0;
    }
    if (sample.audioSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sample.audioSubsystem = false;
    }
    if (sample.silentThread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(sample.lock);
            sample.silentStop = true;
        }
        sample.silentWake.notify_all();
        sample.silentThread.join();
    }
}

}  // namespace

namespace {

// Opens the output of that device for the decoded music; the sample takes
// the music over only when the output opens.
bool open_output(DemoState& demo, Pcm& pcm, MusicDevice device, int64_t (*now)())
{
    MusicSample* sample = new MusicSample();
    if (now) sample->now = now;
    sample->device = device;
    sample->pcm = std::move(pcm);
    if (device == kMusicDeviceDefault && !open_default_output(*sample)) {
        pcm = std::move(sample->pcm);
        close_output(*sample);
        delete sample;
        return false;
    }
    demo.sample = sample;
    return true;
}

bool decode_music(const DemoState& demo, const uint8_t* data, size_t size, Pcm& pcm)
{
    if (decode_mp3(data, size, pcm)) return true;
    const char* source = demo.archive ? demo.archive->label().c_str() : "we_rule.qel";
    report_line("%s: musikk.mp3: not an MP3 the demo can decode", source);
    return false;
}

}  // namespace

bool music_init_on(DemoState& demo, const uint8_t* data, size_t size, MusicDevice device, int64_t (*now)())
{
    music_stop(demo);
    Pcm pcm;
    return decode_music(demo, data, size, pcm) && open_output(demo, pcm, device, now);
}

namespace {

bool g_decodeOnly = false;
bool g_mute = false;

}  // namespace

void music_set_decode_only(bool decodeOnly)
{
    g_decodeOnly = decodeOnly;
}

void music_set_mute(bool mute)
{
    g_mute = mute;
}

const Pcm* music_pcm(const DemoState& demo)
{
    return demo.sample ? &demo.sample->pcm : nullptr;
}

bool music_init(DemoState& demo, const uint8_t* data, size_t size)
{
    music_stop(demo);
    Pcm pcm;
    if (!decode_music(demo, data, size, pcm)) return false;
    // The no-sound output opens nothing until music_start.
    if (g_decodeOnly) return open_output(demo, pcm, kMusicDeviceSilent, nullptr);
    if (!g_mute && open_output(demo, pcm, kMusicDeviceDefault, nullptr)) return true;
    if (open_output(demo, pcm, kMusicDeviceSilent, nullptr)) return true;
    report_line("no audio output could be opened");
    return false;
}

bool music_start(DemoState& demo)
{
    return music_start_at(demo, 0);
}

bool music_start_at(DemoState& demo, int32_t ms)
{
    MusicSample* sample = demo.sample;
    if (!sample) return false;
    {
        std::lock_guard<std::mutex> guard(sample->lock);
        clock_start(sample->clock, sample->pcm.rate, sample->latencyNs);
        sample->playing = true;
        sample->paused = false;
        const int64_t now = sample->now();
        if (ms > 0) {
            play_from(*sample, clock_frame_at_ms(sample->pcm.rate, ms), now);
        } else {
            // From the very start the clock waits at 0 for the first buffer.
            sample->handedFrames = 0;
            sample->dueFrame = 0;
            sample->dueNs = now;
        }
        if (sample->device == kMusicDeviceSilent) silent_output_tick(*sample, now);
    }
    if (sample->device == kMusicDeviceDefault) {
        demo.channel = sample->audio;
        SDL_PauseAudioDevice(sample->audio, 0);
    } else if (sample->now == monotonic_now_ns) {
        // Only on the system's clock: an injected clock is driven by its owner.
        // A browser has no threads here: its frame loop ticks the output.
#ifndef __EMSCRIPTEN__
        sample->silentThread = std::thread(run_silent_output, sample);
#endif
    }
    return true;
}

void music_seek(DemoState& demo, int32_t ms)
{
    MusicSample* sample = demo.sample;
    if (!sample) return;
    {
        std::lock_guard<std::mutex> guard(sample->lock);
        if (!sample->playing) return;
        play_from(*sample, clock_frame_at_ms(sample->pcm.rate, std::max(ms, 0)), sample->now());
    }
    sample->silentWake.notify_all();
}

void music_pause(DemoState& demo)
{
    MusicSample* sample = demo.sample;
    if (!sample) return;
    {
        std::lock_guard<std::mutex> guard(sample->lock);
        if (!sample->playing || sample->paused) return;
        clock_pause(sample->clock, sample->now());
        sample->paused = true;
        ++sample->moves;
    }
    sample->silentWake.notify_all();
}

void music_resume(DemoState& demo)
{
    MusicSample* sample = demo.sample;
    if (!sample) return;
    {
        std::lock_guard<std::mutex> guard(sample->lock);
        if (!sample->playing || !sample->paused) return;
        sample->paused = false;
        play_from(*sample, clock_frame_after(sample->clock), sample->now());
    }
    sample->silentWake.notify_all();
}

bool music_paused(const DemoState& demo)
{
    if (!demo.sample) return false;
    std::lock_guard<std::mutex> guard(demo.sample->lock);
    return demo.sample->paused;
}

void music_output_fill(DemoState& demo, int16_t* out, int32_t frameCount)
{
    if (!demo.sample) return;
    audio_callback(demo.sample, reinterpret_cast<Uint8*>(out),
                   frameCount * static_cast<int>(sizeof(int16_t)) * demo.sample->pcm.channels);
}

int32_t music_time_ms(DemoState& demo)
{
    MusicSample* sample = demo.sample;
    if (!sample) return 0;
    std::lock_guard<std::mutex> guard(sample->lock);
    if (!sample->playing) return 0;
    return clock_time_ms(sample->clock, sample->now());
}

void music_stop(DemoState& demo)
{
    MusicSample* sample = demo.sample;
    if (!sample) return;
    {
        std::lock_guard<std::mutex> guard(sample->lock);
        sample->playing = false;
    }
    close_output(*sample);
    delete sample;
    demo.sample = nullptr;
    demo.channel = 0;
}

int64_t music_output_latency_ns(const char* driver, int32_t rate, int32_t bufferFrames)
{
    if (!driver || rate <= 0 || bufferFrames <= 0) return 0;
    if (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) return 0;
    const int64_t buffers = std::strcmp(driver, "alsa") == 0 ? 2 : 1;
    return frames_to_ns(buffers * bufferFrames, rate);
}

int32_t music_device(const DemoState& demo)
{
    return demo.sample ? demo.sample->device : -1;
}

void music_silent_output_tick(DemoState& demo, int64_t nowNs)
{
    if (!demo.sample || demo.sample->device != kMusicDeviceSilent) return;
    std::lock_guard<std::mutex> guard(demo.sample->lock);
    silent_output_tick(*demo.sample, nowNs);
}

bool music_replace(DemoState& demo, const uint8_t* data, size_t size, std::string* error)
{
    MusicSample* sample = demo.sample;
    if (!sample) {
        if (error) *error = "no music is loaded";
        return false;
    }
    Pcm pcm;
    if (!decode_mp3(data, size, pcm)) {
        if (error) *error = "not an MP3 file that decodes";
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(sample->lock);
        // The output and the clock run at the playing music's rate.
        if (pcm.rate != sample->pcm.rate || pcm.channels != sample->pcm.channels) {
            if (error) {
                *error = std::to_string(pcm.rate) + " Hz, " + std::to_string(pcm.channels) + " channels; the playing music has " +
                         std::to_string(sample->pcm.rate) + " Hz, " + std::to_string(sample->pcm.channels) +
                         " channels (restart to change them)";
            }
            return false;
        }
        std::swap(sample->pcm, pcm);
    }
    return true;  // the old samples go with pcm, outside the lock
}
