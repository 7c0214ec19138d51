#include "demo/program_name.h"
#include "music/music.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "archive/member_source.h"
#include "archive/scramble.h"
#include "demo/demo_state.h"
#include "music/mp3_decode.h"
#include "music/music_clock.h"
#include "music/music_feed.h"
#include "platform/sound_output.h"
#include "platform/threads.h"

namespace {

// Frames per buffer the outputs take at a time (about 23 ms at 44100 Hz).
constexpr int kBufferFrames = 1024;

// Frames the platform's own output (a browser's audio worklet) renders at a
// time.
constexpr int kRenderBlockFrames = 128;

}  // namespace

// Prepares music to replace the playing one on a thread of its own: reading
// the file and opening a stream, which reads every frame's header, take a
// while for long music.
struct MusicReplacer {
    std::mutex lock;
    std::condition_variable wake;  // the thread: asked or stop; the waiters: ready
    uint8_t* wanted = nullptr;     // the latest file asked for, not yet taken up (from malloc)
    size_t wantedSize = 0;
    std::string wantedPath;        // or the path of the file to read, when wanted is null
    bool asked = false;
    bool preparing = false;
    bool ready = false;   // result is the outcome of the latest file asked for
    Mp3StreamPtr result;  // null when it does not decode or could not be read
    std::string problem;  // why result is null when the file could not be read
    bool stop = false;
    std::thread thread;
};

// The music and the output playing it. The output's thread hands buffers
// while the main thread reads the clock, so both go through lock.
struct MusicSample {
    Mp3Info info;  // of the music playing; its rate and channels stay for the run
    MusicFeed feed;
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
    bool fed = false;  // the platform's own output, fed by the program, in place of SDL's
    int64_t latencyNs = 0;  // from a hand-over until it is heard
    int64_t bufferLatencyNs = 0;  // of that, SDL's own part
    bool latencyKnown = true;     // false while the platform's part is a stand-in

    // The no-sound output's thread, when it runs on the system's clock.
    std::thread silentThread;
    std::condition_variable silentWake;
    bool silentStop = false;

    MusicReplacer replacer;
};

namespace {

// Hands the next frameCount frames to the output, which takes them at atNs
// (at nowNs or later), and tells the clock; returns the first of them.
// Called with the lock held.
int64_t hand_frames(MusicSample& sample, int64_t frameCount, int64_t atNs, int64_t nowNs)
{
    const int64_t first = sample.handedFrames;
    clock_handed_ahead(sample.clock, first, frameCount, atNs, nowNs);
    sample.handedFrames += frameCount;
    return first;
}

// The output's next length bytes, which it takes at atNs (or now when it
// is negative).
void fill_output(MusicSample& sample, Uint8* stream, int length, int64_t atNs)
{
    int64_t frames = 0;
    int64_t first = 0;
    {
        std::lock_guard<std::mutex> guard(sample.lock);
        if (!sample.playing || sample.paused) {
            std::memset(stream, 0, static_cast<size_t>(length));
            return;
        }
        // Under the lock: a replacement writes the info meanwhile.
        frames = length / static_cast<int>(sizeof(int16_t) * sample.info.channels);
        const int64_t now = sample.now();
        first = hand_frames(sample, frames, atNs < 0 ? now : atNs, now);
    }
    // Outside the clock's lock: the frame loop reads the clock meanwhile.
    feed_read(sample.feed, first, reinterpret_cast<int16_t*>(stream), frames);
}

void audio_callback(void* userdata, Uint8* stream, int length)
{
    fill_output(*static_cast<MusicSample*>(userdata), stream, length, -1);
}

// The platform's own output, fed by the program: frames that start to play
// at startsAtNs, after what the output holds already.
void fed_output_fill(void* userdata, int16_t* out, int32_t frames, int64_t startsAtNs)
{
    MusicSample& sample = *static_cast<MusicSample*>(userdata);
    const int length = frames * static_cast<int>(sizeof(int16_t)) * sample.info.channels;
    fill_output(sample, reinterpret_cast<Uint8*>(out), length, startsAtNs);
}

int64_t frames_to_ns(int64_t frames, int32_t rate)
{
    return frames / rate * 1000000000 + frames % rate * 1000000000 / rate;
}

// When the silent output takes its next buffer: the moment its first frame
// is due.
int64_t next_due_ns(const MusicSample& sample)
{
    return sample.dueNs + frames_to_ns(sample.handedFrames - sample.dueFrame, sample.info.rate);
}

void silent_output_tick(MusicSample& sample, int64_t nowNs)
{
    if (!sample.playing || sample.paused) return;
    while (next_due_ns(sample) <= nowNs) hand_frames(sample, kBufferFrames, next_due_ns(sample), next_due_ns(sample));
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
    // What the platform's own output holds is from before the move.
    if (sample.fed) sound_output_drop_fed();
    clock_seek(sample.clock, frame);
    feed_expect(sample.feed, frame);
}

// The platform's part of the latency, asked now.
void take_extra_latency(MusicSample& sample)
{
    const SoundOutputLatency extra = sound_output_extra_latency();
    sample.latencyNs = sample.bufferLatencyNs + extra.ns;
    sample.latencyKnown = extra.known;
}

bool open_sdl_output(MusicSample& sample)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    sample.audioSubsystem = true;
    SDL_AudioSpec want{};
    want.freq = sample.info.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(sample.info.channels);
    want.samples = kBufferFrames;
    want.callback = audio_callback;
    want.userdata = &sample;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    sample.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sample.audio == 0) return false;
    sample.bufferLatencyNs = music_output_latency_ns(SDL_GetCurrentAudioDriver(), have.freq, have.samples);
    // Past SDL's buffer, the platform's own way to the loudspeaker.
    take_extra_latency(sample);
    return true;
}

bool open_default_output(MusicSample& sample)
{
    if (sound_output_open_fed(sample.info.rate, sample.info.channels, fed_output_fill, &sample)) {
        // Each fill says when it starts to play, what the output holds before
        // it counted in: past that the block the output renders at a time, as
        // SDL's buffer, and the platform's own part.
        sample.fed = true;
        sample.bufferLatencyNs = frames_to_ns(kRenderBlockFrames, sample.info.rate);
        take_extra_latency(sample);
        return true;
    }
    return open_sdl_output(sample);
}

// A browser tells its part of the latency only once its sound runs: until
// then the clock reckons with a stand-in, and the frame loop's reads ask
// again. Called with the lock held.
void ask_latency_again(MusicSample& sample)
{
    take_extra_latency(sample);
    clock_set_latency(sample.clock, sample.latencyNs);
}

void close_output(MusicSample& sample)
{
    if (sample.fed) {
        sound_output_close_fed();
        sample.fed = false;
    }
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

// Opens the output of that device for the music; the sample takes the
// stream over only when the output opens.
bool open_output(DemoState& demo, Mp3StreamPtr& stream, MusicDevice device, int64_t (*now)())
{
    MusicSample* sample = new MusicSample();
    if (now) sample->now = now;
    sample->device = device;
    sample->info = mp3_stream_info(*stream);
    if (device == kMusicDeviceDefault && !open_default_output(*sample)) {
        close_output(*sample);
        delete sample;
        return false;
    }
    // Only a sounding output reads ahead on a thread; the others read when
    // asked to.
    // Without threads (a browser) the output's reads decode what they take.
    feed_open(sample->feed, std::move(stream), device == kMusicDeviceDefault && platform_runs_threads());
    demo.sample = sample;
    return true;
}

Mp3StreamPtr open_music(const DemoState& demo, const uint8_t* data, size_t size)
{
    Mp3StreamPtr stream = mp3_stream_open(data, size);
    if (stream) return stream;
    const char* source = demo.archive ? demo.archive->label().c_str() : "we_rule.qel";
    report_line("%s: musikk.mp3: not an MP3 the demo can decode", source);
    return nullptr;
}

}  // namespace

bool music_init_on(DemoState& demo, const uint8_t* data, size_t size, MusicDevice device, int64_t (*now)())
{
    music_stop(demo);
    Mp3StreamPtr stream = open_music(demo, data, size);
    return stream && open_output(demo, stream, device, now);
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

Mp3Info music_info(const DemoState& demo)
{
    if (!demo.sample) return Mp3Info{};
    std::lock_guard<std::mutex> guard(demo.sample->lock);
    return demo.sample->info;
}

int32_t music_length_ms(const DemoState& demo)
{
    const Mp3Info info = music_info(demo);
    if (info.rate <= 0) return 0;
    const int64_t ms = info.frames / info.rate * 1000 + info.frames % info.rate * 1000 / info.rate;
    return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

void music_read(DemoState& demo, int64_t frame, int16_t* out, int64_t frameCount)
{
    if (demo.sample) feed_read(demo.sample->feed, frame, out, frameCount);
}

size_t music_decoded_bytes(const DemoState& demo)
{
    return demo.sample ? feed_decoded_bytes(demo.sample->feed) : 0;
}

bool music_init(DemoState& demo, const uint8_t* data, size_t size)
{
    music_stop(demo);
    Mp3StreamPtr stream = open_music(demo, data, size);
    if (!stream) return false;
    // The no-sound output opens nothing until music_start.
    if (g_decodeOnly) return open_output(demo, stream, kMusicDeviceSilent, nullptr);
    if (!g_mute && open_output(demo, stream, kMusicDeviceDefault, nullptr)) return true;
    if (open_output(demo, stream, kMusicDeviceSilent, nullptr)) return true;
    report_line("no audio output could be opened");
    return false;
}

namespace {

constexpr int kLoaderNiceness = 10;

// The music file at path, read whole; null with problem set when it cannot be.
Mp3StreamPtr read_music_file(const std::string& path, std::string& problem)
{
    uint8_t* data = nullptr;
    std::string why;
    const uint32_t size = read_whole_file(path.c_str(), &data, &why);
    if (size == 0 || !data) {
        std::free(data);
        problem = path + ": " + (why.empty() ? "missing or empty" : why);
        return nullptr;
    }
    return mp3_stream_take(data, size);
}

void prepare_replacements(MusicReplacer* replacer)
{
    name_this_thread("qel-music-load");
    // Below the frame loop and the drawing threads on a busy processor: the
    // new music may come a little later, but no frame waits for it. (Not
    // the idle class: that gives way better still, but with every core
    // busy, say while a movie renders, it waits seconds for its turn.)
    lower_this_thread(kLoaderNiceness);
    std::unique_lock<std::mutex> guard(replacer->lock);
    for (;;) {
        replacer->wake.wait(guard, [replacer] { return replacer->stop || replacer->asked; });
        if (replacer->stop) return;
        uint8_t* file = replacer->wanted;
        const size_t size = replacer->wantedSize;
        const std::string path = std::move(replacer->wantedPath);
        replacer->wanted = nullptr;
        replacer->wantedPath.clear();
        replacer->asked = false;
        replacer->preparing = true;
        guard.unlock();
        std::string problem;
        Mp3StreamPtr stream = file ? mp3_stream_take(file, size) : read_music_file(path, problem);
        guard.lock();
        replacer->preparing = false;
        if (replacer->asked) continue;  // superseded meanwhile
        replacer->result = std::move(stream);
        replacer->problem = std::move(problem);
        replacer->ready = true;
        replacer->wake.notify_all();
    }
}

void stop_replacer(MusicReplacer& replacer)
{
    if (!replacer.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(replacer.lock);
        replacer.stop = true;
    }
    replacer.wake.notify_all();
    replacer.thread.join();
    std::free(replacer.wanted);
    replacer.wanted = nullptr;
}

}  // namespace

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
        clock_start(sample->clock, sample->info.rate, sample->latencyNs);
        sample->playing = true;
        sample->paused = false;
        const int64_t now = sample->now();
        if (ms > 0) {
            play_from(*sample, clock_frame_at_ms(sample->info.rate, ms), now);
        } else {
            // From the very start the clock waits at 0 for the first buffer.
            sample->handedFrames = 0;
            sample->dueFrame = 0;
            sample->dueNs = now;
            feed_expect(sample->feed, 0);
        }
        if (sample->device == kMusicDeviceSilent) silent_output_tick(*sample, now);
    }
    if (sample->device == kMusicDeviceDefault) {
        // The platform's own output takes sound from its opening on.
        if (!sample->fed) {
            demo.channel = sample->audio;
            SDL_PauseAudioDevice(sample->audio, 0);
        }
    } else if (sample->now == monotonic_now_ns) {
        // Only on the system's clock: an injected clock is driven by its owner.
        // Without threads (a browser) the frame loop ticks the output.
        if (platform_runs_threads()) sample->silentThread = std::thread(run_silent_output, sample);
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
        play_from(*sample, clock_frame_at_ms(sample->info.rate, std::max(ms, 0)), sample->now());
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
        if (sample->fed) sound_output_drop_fed();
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
                   frameCount * static_cast<int>(sizeof(int16_t)) * music_info(demo).channels);
}

int32_t music_time_ms(DemoState& demo)
{
    MusicSample* sample = demo.sample;
    if (!sample) return 0;
    std::lock_guard<std::mutex> guard(sample->lock);
    if (!sample->playing) return 0;
    if (!sample->latencyKnown && sample->device == kMusicDeviceDefault) ask_latency_again(*sample);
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
    stop_replacer(sample->replacer);
    feed_close(sample->feed);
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

void music_output_check(DemoState& demo)
{
    MusicSample* sample = demo.sample;
    if (!sample || !sample->fed || !sound_output_fed_failed()) return;
    // It handed nothing and holds nothing: the clock waits at the frame it
    // was started or moved to, which the next output hands first.
    sound_output_close_fed();
    sample->fed = false;
    const bool sdl = open_sdl_output(*sample);
    if (!sdl) close_output(*sample);  // what SDL had opened of it
    std::lock_guard<std::mutex> guard(sample->lock);
    if (sdl) {
        report_line("the sound plays through SDL's Web Audio output instead");
        clock_set_latency(sample->clock, sample->latencyNs);
        if (sample->playing) {
            demo.channel = sample->audio;
            SDL_PauseAudioDevice(sample->audio, 0);
        }
        return;
    }
    report_line("no other sound output could be opened: the demo plays on without sound");
    sample->device = kMusicDeviceSilent;
    sample->bufferLatencyNs = 0;
    sample->latencyNs = 0;
    sample->latencyKnown = true;
    clock_set_latency(sample->clock, 0);
    // The no-sound output hands from now on, in real time.
    sample->dueFrame = sample->handedFrames;
    sample->dueNs = sample->now();
    ++sample->moves;
}

void music_silent_output_tick(DemoState& demo, int64_t nowNs)
{
    if (!demo.sample || demo.sample->device != kMusicDeviceSilent) return;
    std::lock_guard<std::mutex> guard(demo.sample->lock);
    silent_output_tick(*demo.sample, nowNs);
}

namespace {

// Asks the replacer for data (taken over), or when it is null for the file at path.
void ask_replacement(DemoState& demo, uint8_t* data, size_t size, std::string path)
{
    MusicSample* sample = demo.sample;
    if (!sample) {
        std::free(data);
        return;
    }
    MusicReplacer& replacer = sample->replacer;
    Mp3StreamPtr unwanted;  // freed outside the lock
    uint8_t* superseded = nullptr;
    {
        std::lock_guard<std::mutex> guard(replacer.lock);
        superseded = replacer.wanted;
        replacer.wanted = data;
        replacer.wantedSize = size;
        replacer.wantedPath = std::move(path);
        replacer.asked = true;
        replacer.ready = false;
        unwanted = std::move(replacer.result);
        if (!replacer.thread.joinable()) replacer.thread = std::thread(prepare_replacements, &replacer);
    }
    replacer.wake.notify_all();
    std::free(superseded);
}

}  // namespace

void music_replace_start(DemoState& demo, uint8_t* data, size_t size)
{
    ask_replacement(demo, data, size, "");
}

void music_replace_start_file(DemoState& demo, const std::string& path)
{
    ask_replacement(demo, nullptr, 0, path);
}

MusicReplaced music_replace_take(DemoState& demo, std::string* error)
{
    MusicSample* sample = demo.sample;
    if (!sample) {
        if (error) *error = "no music is loaded";
        return MusicReplaced::Nothing;
    }
    // Never waits on the threads that prepare and decode the music, which
    // may be held off the processor while they hold what is shared (the
    // loader runs at a lower priority): next frame, then.
    Mp3StreamPtr unwanted;  // the old music or a refused one, freed outside the lock
    MusicReplacer& replacer = sample->replacer;
    std::unique_lock<std::mutex> guard(replacer.lock, std::try_to_lock);
    if (!guard.owns_lock()) return MusicReplaced::Pending;
    if (!replacer.ready) return replacer.asked || replacer.preparing ? MusicReplaced::Pending : MusicReplaced::Nothing;
    if (!replacer.result) {
        replacer.ready = false;
        if (error) *error = replacer.problem.empty() ? "not an MP3 file that decodes" : replacer.problem;
        return MusicReplaced::Refused;
    }
    const Mp3Info info = mp3_stream_info(*replacer.result);
    {
        std::lock_guard<std::mutex> clockGuard(sample->lock);
        // The output and the clock run at the playing music's rate.
        if (info.rate != sample->info.rate || info.channels != sample->info.channels) {
            if (error) {
                *error = std::to_string(info.rate) + " Hz, " + std::to_string(info.channels) + " channels; the playing music has " +
                         std::to_string(sample->info.rate) + " Hz, " + std::to_string(sample->info.channels) +
                         " channels (restart to change them)";
            }
            replacer.ready = false;
            unwanted = std::move(replacer.result);
            guard.unlock();
            return MusicReplaced::Refused;
        }
    }
    if (!feed_try_replace(sample->feed, replacer.result)) return MusicReplaced::Pending;
    replacer.ready = false;
    unwanted = std::move(replacer.result);  // the old music
    {
        std::lock_guard<std::mutex> clockGuard(sample->lock);
        sample->info = info;
    }
    guard.unlock();
    return MusicReplaced::Replaced;
}

bool music_replace(DemoState& demo, const uint8_t* data, size_t size, std::string* error)
{
    MusicSample* sample = demo.sample;
    if (!sample) {
        if (error) *error = "no music is loaded";
        return false;
    }
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (!copy) {
        if (error) *error = "out of memory";
        return false;
    }
    if (size > 0) std::memcpy(copy, data, size);
    music_replace_start(demo, copy, size);
    {
        std::unique_lock<std::mutex> guard(sample->replacer.lock);
        sample->replacer.wake.wait(guard, [sample] { return sample->replacer.ready; });
    }
    MusicReplaced taken;
    while ((taken = music_replace_take(demo, error)) == MusicReplaced::Pending) std::this_thread::yield();
    return taken == MusicReplaced::Replaced;
}
