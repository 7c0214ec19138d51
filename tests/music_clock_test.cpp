#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "mp3_fixture.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "music/music_clock.h"
#include "demo/demo_state.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int32_t kRate = 44100;
constexpr int64_t kBufferFrames = 1024;
constexpr int64_t kFrameNs = 1000000000 / 60;  // one 60 Hz frame, 16.67 ms

int64_t frames_ns(int64_t frames)
{
    return frames * 1000000000 / kRate;
}

const std::vector<uint8_t>& tone_half_second()
{
    static const std::vector<uint8_t> mp3 = encode_tone_mp3(0.5);
    return mp3;
}

TEST(MusicClock, SecondsConvertToWholeMillisecondsByTruncation)
{
    const struct {
        float seconds;
        int32_t ms;
    } cases[] = {
        {0.0f, 0},
        {0.0009f, 0},
        {1.5f, 1500},
        {std::nextafter(1.0f, 0.0f), 999},
        {std::nextafter(2.0f, 0.0f), 1999},
        {0.0169f, 16},
        {123.4567f, 123456},
        // Past the range of demo times the time holds at its greatest.
        {2147483.5f, 2147483520},  // the greatest below the limit
        {2147483.75f, 2147483647},
        {1e30f, 2147483647},
        {INFINITY, 2147483647},
        {-1e30f, INT32_MIN},
        {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(seconds_to_ms(c.seconds), c.ms) << c.seconds;
}

// Near the greatest demo time the float reading moves in steps of 250 ms
// and would leave the range of 32 bits: the frame for any such time is
// still found, at once.
TEST(MusicClock, FramesForTheGreatestDemoTimes)
{
    for (const int32_t rate : {44100, 48000, 8000}) {
        for (const int32_t ms : {2147483000, 2147483520, 2147483521, 2147483600, 2147483646, INT32_MAX}) {
            const int64_t frame = clock_frame_at_ms(rate, ms);
            MusicClock clock;
            clock_start(clock, rate);
            clock_seek(clock, frame);
            EXPECT_GE(clock_time_ms(clock, 0), ms) << rate << " Hz, " << ms;
            clock_seek(clock, frame - 1);
            EXPECT_LT(clock_time_ms(clock, 0), ms) << rate << " Hz, " << ms;
        }
    }
}

TEST(MusicClock, FramePositionsConvertByTruncation)
{
    // 66150 frames are exactly 1.5 s; 44099 frames fall just short of 1 s.
    const struct {
        int64_t frames;
        int32_t ms;
    } cases[] = {{66150, 1500}, {44099, 999}, {44100, 1000}, {441, 10}, {440, 9}};
    for (const auto& c : cases) {
        MusicClock clock;
        clock_start(clock, kRate);
        clock_handed(clock, c.frames, kBufferFrames, 0);
        EXPECT_EQ(clock_time_ms(clock, 0), c.ms) << c.frames;
    }
}

// One buffer of 1024 frames: what the outputs that play sound keep queued
// ahead of the one their callback is handed.
constexpr int64_t kBufferLatencyNs = 1024 * 1000000000LL / kRate;  // 23.2 ms

TEST(MusicClock, StaysAtZeroUntilTheOutputTakesAudio)
{
    MusicClock clock;
    clock_start(clock, kRate);
    EXPECT_EQ(clock_time_ms(clock, 0), 0);
    EXPECT_EQ(clock_time_ms(clock, 500 * kMs), 0);
    clock_handed(clock, 0, kBufferFrames, 500 * kMs);
    EXPECT_EQ(clock_time_ms(clock, 510 * kMs), 10);
}

// With an output that sounds its audio 23.2 ms after taking it, the clock
// waits for the first frame to be heard, then runs 23.2 ms behind what was
// handed.
TEST(MusicClock, ReadsWhatIsHeardAfterTheOutputsLatency)
{
    MusicClock clock;
    clock_start(clock, kRate, kBufferLatencyNs);
    clock_handed(clock, 0, kBufferFrames, 500 * kMs);
    EXPECT_EQ(clock_time_ms(clock, 510 * kMs), 0);
    EXPECT_EQ(clock_time_ms(clock, 523 * kMs), 0);
    EXPECT_EQ(clock_time_ms(clock, 534 * kMs), 10);
    clock_handed(clock, kBufferFrames, kBufferFrames, 523 * kMs);
    EXPECT_EQ(clock_time_ms(clock, 540 * kMs), 16);  // the first buffer still sounds
    EXPECT_EQ(clock_time_ms(clock, 560 * kMs), 36);
}

// What the clock should read at a time t ns after the music began, by the
// conversion the demo time is defined with.
int32_t exact_ms(int64_t t)
{
    return seconds_to_ms(static_cast<float>(static_cast<double>(t) / 1e9));
}

// Buffers of 1024 frames (23.2 ms) that the output takes on a steady
// schedule, each on time or a few ms off it, read by 60 Hz frames: every step
// is 16 or 17 ms, never a buffer's worth, and the clock reads real time.
TEST(MusicClock, MovesSmoothlyBetweenBuffers)
{
    const struct {
        const char* name;
        std::vector<int64_t> jitterMs;
        int64_t latencyNs;
    } cases[] = {
        {"on time", {0}, 0},
        {"up to 4 ms off", {0, 3, -4, 1, 4, -2, -4, 2}, 0},
        {"on time, heard a buffer later", {0}, kBufferLatencyNs},
        {"up to 4 ms off, heard a buffer later", {0, 3, -4, 1, 4, -2, -4, 2}, kBufferLatencyNs},
    };
    for (const auto& c : cases) {
        MusicClock clock;
        clock_start(clock, kRate, c.latencyNs);
        const int64_t start = 777 * kMs;  // the time source's zero is arbitrary
        int64_t buffer = 0;
        int32_t previous = 0;
        for (int frame = 1; frame <= 600; ++frame) {
            const int64_t now = start + frame * kFrameNs;
            for (;;) {
                const int64_t jitter = buffer == 0 ? 0 : c.jitterMs[buffer % c.jitterMs.size()] * kMs;
                const int64_t due = start + frames_ns(buffer * kBufferFrames) + jitter;
                if (due > now) break;
                clock_handed(clock, buffer * kBufferFrames, kBufferFrames, due);
                ++buffer;
            }
            const int32_t t = clock_time_ms(clock, now);
            const int64_t heard = now - start - c.latencyNs;
            if (heard > kFrameNs) {
                EXPECT_TRUE(t - previous == 16 || t - previous == 17) << c.name << ", frame " << frame << ": " << t;
            }
            if (c.jitterMs.size() == 1) {
                EXPECT_EQ(t, exact_ms(std::max<int64_t>(heard, 0))) << c.name << ", frame " << frame;
            }
            previous = t;
        }
    }
}

// Callbacks early, late and in bursts, drifting.
const int64_t kJitterMs[] = {0, 4, -3, 9, -8, 0, 2, -1, 12, -11, 3, 0, 0, -5, 5, -20, -23, 0, 30};

// When the output takes buffer number n under that jitter.
std::vector<int64_t> jittered_callbacks(int64_t untilNs)
{
    std::vector<int64_t> times{0};
    while (times.back() < untilNs) {
        const int64_t jitter = kJitterMs[times.size() % std::size(kJitterMs)] * kMs;
        // The output's own thread wakes on a 0.5 ms grid.
        times.push_back((times.back() + frames_ns(kBufferFrames) + jitter + kMs / 2 - 1) / (kMs / 2) * (kMs / 2));
    }
    return times;
}

// Under that jitter the clock never steps back and stays within 5 ms of
// where the latest hand-over, carried on in real time up to the end of the
// audio handed, puts the music.
TEST(MusicClock, NeverStepsBackAndFollowsTheHandedPosition)
{
    const std::vector<int64_t> callbacks = jittered_callbacks(3000 * kMs);
    MusicClock clock;
    clock_start(clock, kRate);
    size_t handed = 0;
    int64_t previous = 0;
    for (int64_t now = 0; now < 3000 * kMs; now += kMs / 2) {
        while (callbacks[handed] <= now) {
            clock_handed(clock, handed * kBufferFrames, kBufferFrames, callbacks[handed]);
            ++handed;
        }
        const int64_t anchor = frames_ns((handed - 1) * kBufferFrames);
        const int64_t reference = std::min(anchor + now - callbacks[handed - 1], frames_ns(handed * kBufferFrames));
        const int64_t position = clock_position_ns(clock, now);
        EXPECT_GE(position, previous) << now;
        EXPECT_LE(std::llabs(position - reference), 5 * kMs) << now;
        previous = position;
    }
}

// An output that sounds its audio a latency after taking it: the clock reads
// exactly what it would have read that much earlier with no latency, however
// the callbacks come, so it is as smooth and as close to the audio.
TEST(MusicClock, WithLatencyReadsWhatItReadThatMuchEarlier)
{
    const std::vector<int64_t> callbacks = jittered_callbacks(3000 * kMs);
    for (const int64_t latency : {kBufferLatencyNs, 2 * kBufferLatencyNs, 3 * kMs}) {
        MusicClock late, prompt;
        clock_start(late, kRate, latency);
        clock_start(prompt, kRate);
        size_t handedLate = 0, handedPrompt = 0;
        for (int64_t now = 0; now < 3000 * kMs; now += kMs / 2) {
            while (callbacks[handedLate] <= now) {
                clock_handed(late, handedLate * kBufferFrames, kBufferFrames, callbacks[handedLate]);
                ++handedLate;
            }
            const int64_t position = clock_position_ns(late, now);
            if (now < latency) {
                EXPECT_EQ(position, 0) << latency << " ns late, at " << now;
                continue;
            }
            const int64_t then = now - latency;
            while (callbacks[handedPrompt] <= then) {
                clock_handed(prompt, handedPrompt * kBufferFrames, kBufferFrames, callbacks[handedPrompt]);
                ++handedPrompt;
            }
            ASSERT_EQ(position, clock_position_ns(prompt, then)) << latency << " ns late, at " << now;
        }
    }
}

// A browser tells its output's latency only once its sound runs: the clock,
// started with a stand-in, follows the latency told, never stepping back.
TEST(MusicClock, FollowsALatencyToldWhilePlaying)
{
    for (const int64_t told : {43 * kMs, 2 * kMs}) {
        MusicClock clock;
        clock_start(clock, kRate, 10 * kMs);
        int64_t handed = 0, previous = 0;
        for (int64_t now = 0; now < 2000 * kMs; now += kMs) {
            if (now == 500 * kMs) clock_set_latency(clock, told);
            while (frames_ns(handed) <= now) {
                clock_handed(clock, handed, kBufferFrames, frames_ns(handed));
                handed += kBufferFrames;
            }
            const int64_t position = clock_position_ns(clock, now);
            ASSERT_GE(position, previous) << now;
            previous = position;
            const int64_t latency = now < 500 * kMs ? 10 * kMs : told;
            if (now >= 600 * kMs || (now >= 20 * kMs && now < 500 * kMs)) {
                ASSERT_LE(std::llabs(position - (now - latency)), kClockToleranceNs) << told << " at " << now;
            }
        }
    }
}

// An output that holds a queue of its own (a browser's audio worklet) is
// handed chunks well before it takes them: the chunks still in its queue
// must not count as heard, whether the queue is short or longer than the
// latency past it.
TEST(MusicClock, ChunksHandedAheadCountFromWhenTheOutputTakesThem)
{
    for (const int64_t ahead : {20 * kMs, 120 * kMs, 250 * kMs}) {
        MusicClock clock;
        const int64_t latency = 45 * kMs;
        clock_start(clock, kRate, latency);
        int64_t handed = 0, previous = 0;
        for (int64_t now = 0; now < 2000 * kMs; now += kMs) {
            while (frames_ns(handed) <= now + ahead) {
                clock_handed_ahead(clock, handed, kBufferFrames, frames_ns(handed), now);
                handed += kBufferFrames;
            }
            const int64_t position = clock_position_ns(clock, now);
            ASSERT_GE(position, previous) << now;
            previous = position;
            if (now >= latency) {
                ASSERT_LE(std::llabs(position - (now - latency)), kClockToleranceNs) << ahead << " ahead, at " << now;
            }
        }
    }
}

TEST(MusicClock, HoldsWhenTheOutputStopsTakingAudio)
{
    MusicClock clock;
    clock_start(clock, kRate);
    clock_handed(clock, 0, 4410, 0);  // 100 ms of audio, then nothing
    EXPECT_EQ(clock_time_ms(clock, 50 * kMs), 50);
    EXPECT_EQ(clock_time_ms(clock, 104 * kMs), 104);  // within 5 ms past the audio
    EXPECT_EQ(clock_time_ms(clock, 400 * kMs), 104);  // held, never back
    EXPECT_EQ(clock_time_ms(clock, 900 * kMs), 104);
    // The output resumes from where it stopped: the clock waits for it
    // rather than stepping back, then runs on in line with it.
    clock_handed(clock, 4410, 4410, 1000 * kMs);
    EXPECT_EQ(clock_time_ms(clock, 1002 * kMs), 104);
    EXPECT_EQ(clock_time_ms(clock, 1010 * kMs), 110);
    EXPECT_EQ(clock_time_ms(clock, 1030 * kMs), 130);
}

// Every demo time a seek can ask for maps to the first frame that reads as
// that time, at the usual output rates.
TEST(MusicClock, SeekFrameIsTheFirstThatReadsTheTarget)
{
    for (const int32_t rate : {44100, 48000, 22050}) {
        MusicClock clock;
        for (int32_t ms = 0; ms <= 400000; ms += ms < 3000 ? 1 : 997) {
            const int64_t frame = clock_frame_at_ms(rate, ms);
            clock_start(clock, rate);
            clock_seek(clock, frame);
            ASSERT_EQ(clock_time_ms(clock, 0), ms) << rate << " Hz, " << ms << " ms";
            if (frame > 0) {
                clock_seek(clock, frame - 1);
                ASSERT_LT(clock_time_ms(clock, 0), ms) << rate << " Hz, " << ms << " ms";
            }
        }
    }
}

// A clock read by 60 Hz frames while buffers are handed on schedule, paused,
// moved and resumed: it reads exactly the target right after each move,
// holds while paused, and otherwise never steps back. With an output that
// sounds its audio later, the clock holds at each target until the audio
// from there is heard, then runs on from it.
TEST(MusicClock, PausesAndSeeksExactlyAndOtherwiseNeverStepsBack)
{
    for (const int64_t latency : {int64_t{0}, kBufferLatencyNs, 2 * kBufferLatencyNs}) {
        MusicClock clock;
        clock_start(clock, kRate, latency);
        int64_t handed = 0;        // the next frame the output takes
        int64_t nextBufferNs = 0;  // when it takes it
        int64_t movedNs = 0;       // when the output was last moved
        bool paused = false;
        int32_t previous = 0;
        // frame number → what happens before that frame's read
        enum Event { Pause, Resume, Seek };
        const struct {
            int frame;
            Event event;
            int32_t ms;
        } script[] = {{30, Pause, 0},  {50, Resume, 0}, {80, Seek, 12000}, {81, Seek, 700}, {90, Pause, 0},
                      {95, Seek, 2016}, {96, Seek, 2033}, {100, Resume, 0}, {130, Seek, 0},  {160, Seek, 59999}};
        size_t next = 0;
        for (int frame = 1; frame <= 200; ++frame) {
            const int64_t now = frame * kFrameNs;
            while (!paused && nextBufferNs <= now) {
                clock_handed(clock, handed, kBufferFrames, nextBufferNs);
                handed += kBufferFrames;
                nextBufferNs += frames_ns(kBufferFrames);
            }
            bool seeked = false, resumed = false, pausedNow = false;
            int32_t target = 0;
            while (next < std::size(script) && script[next].frame == frame) {
                const auto& e = script[next++];
                if (e.event == Pause) {
                    clock_pause(clock, now);  // this frame still reads where it stops
                    paused = true;
                    pausedNow = true;
                } else {
                    handed = e.event == Seek ? clock_frame_at_ms(kRate, e.ms) : clock_frame_after(clock);
                    clock_seek(clock, handed);
                    if (e.event == Resume) paused = false;
                    nextBufferNs = now;
                    movedNs = now;
                    seeked = e.event == Seek;
                    resumed = e.event == Resume;
                    target = e.ms;
                }
            }
            const int32_t t = clock_time_ms(clock, now);
            const std::string where = std::to_string(latency) + " ns late, frame " + std::to_string(frame);
            if (seeked) {
                EXPECT_EQ(t, target) << where;
            } else if (resumed) {
                // On from the first whole frame at or after where it held.
                EXPECT_GE(t, previous) << where;
                EXPECT_LE(t, previous + 1) << where;
            } else if (paused && !pausedNow) {
                EXPECT_EQ(t, previous) << where;
            } else if (!paused && now - movedNs < latency) {
                // The audio from the move is not heard yet: held.
                EXPECT_EQ(t, previous) << where;
            } else {
                EXPECT_GE(t, previous) << where;
                EXPECT_LE(t, previous + 17) << where;
            }
            previous = t;
        }
        // 40 frames after the last seek to 59999, heard from latency on.
        EXPECT_NEAR(previous, 59999 + (40 * kFrameNs - latency) / kMs, 2) << latency;
    }
}

TEST(Mp3Decode, DecodesTheWholeFileAtItsOwnRate)
{
    const struct {
        int rate;
        int channels;
    } cases[] = {{44100, 2}, {22050, 1}, {48000, 2}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> mp3 = encode_tone_mp3(0.4, c.rate, c.channels);
        ASSERT_FALSE(mp3.empty());
        Pcm pcm;
        ASSERT_TRUE(decode_mp3(mp3.data(), mp3.size(), pcm)) << c.rate;
        EXPECT_EQ(pcm.rate, c.rate);
        EXPECT_EQ(pcm.channels, c.channels);
        // The encoder's delay and padding are taken off again.
        EXPECT_EQ(pcm.frameCount(), static_cast<int64_t>(0.4 * c.rate)) << c.rate;
        bool audible = false;
        for (int16_t s : pcm.samples) audible = audible || std::abs(s) > 4000;
        EXPECT_TRUE(audible) << c.rate;
    }
}

TEST(Mp3Decode, RefusesWhatIsNoMusic)
{
    const std::vector<uint8_t> text(4000, 'x');
    const std::vector<uint8_t>& mp3 = tone_half_second();
    Pcm pcm;
    EXPECT_FALSE(decode_mp3(nullptr, 0, pcm));
    EXPECT_FALSE(decode_mp3(text.data(), text.size(), pcm));
    EXPECT_FALSE(decode_mp3(mp3.data(), 100, pcm));  // not even one whole frame

    DemoState demo;
    EXPECT_FALSE(music_init_on(demo, text.data(), text.size(), kMusicDeviceSilent));
    EXPECT_EQ(demo.sample, nullptr);
    EXPECT_EQ(music_time_ms(demo), 0);
}

// A sweep with some noise over it, so that every MP3 frame differs and the
// encoder leans on the bit reservoir.
std::vector<uint8_t> encode_sweep_mp3(double seconds, int rate, int channels, int kbps)
{
    const int frames = static_cast<int>(seconds * rate);
    std::vector<int16_t> left(frames), right(frames);
    uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / rate;
        const double sweep = std::sin(2.0 * M_PI * (200.0 + 900.0 * t) * t);
        left[i] = static_cast<int16_t>(9000.0 * sweep + int(noise >> 22) - 512);
        right[i] = static_cast<int16_t>(7000.0 * std::sin(2.0 * M_PI * 330.0 * t) + int(noise >> 23) - 256);
    }
    return encode_pcm_mp3(left, right, rate, channels, kbps);
}

// The largest difference between two runs of samples.
int largest_difference(const int16_t* a, const int16_t* b, size_t count)
{
    int largest = 0;
    for (size_t i = 0; i < count; ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// Read from a seek, or piece by piece, the stream gives what decoding the
// whole file from its start gives: the same samples at the same places (the
// decoder may round one step apart after a seek; a sample too early or too
// late would be thousands off on this signal), and the same length.
TEST(Mp3Stream, ReadsFromAnyFrameWhatTheWholeDecodeHolds)
{
    const struct {
        int rate;
        int channels;
        int kbps;
    } cases[] = {{44100, 2, 64}, {44100, 2, 32}, {22050, 1, 24}, {48000, 2, 128}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.rate) + " Hz, " + std::to_string(c.kbps) + " kbit/s";
        const std::vector<uint8_t> mp3 = encode_sweep_mp3(2.5, c.rate, c.channels, c.kbps);
        Pcm whole;
        ASSERT_TRUE(decode_mp3(mp3.data(), mp3.size(), whole)) << name;
        Mp3StreamPtr stream = mp3_stream_open(mp3.data(), mp3.size());
        ASSERT_TRUE(stream) << name;
        const Mp3Info info = mp3_stream_info(*stream);
        const int64_t frames = whole.frameCount();
        // Encoded without the encoder's tag at low bit rates: its delay and
        // padding are then part of the music.
        EXPECT_GE(frames, static_cast<int64_t>(2.5 * c.rate)) << name;
        EXPECT_EQ(info.frames, frames) << name;
        EXPECT_EQ(mp3_length_ms(mp3.data(), mp3.size()), frames * 1000 / c.rate) << name;

        const int64_t kRead = 2500;
        std::vector<int16_t> out(static_cast<size_t>(kRead * c.channels));
        for (const int64_t target : {frames / 2, int64_t{0}, int64_t{1151}, int64_t{1152}, int64_t{4000},
                                     int64_t{1153}, frames - 1000, frames - 1, frames, int64_t{77}}) {
            mp3_stream_seek(*stream, target);
            const int64_t read = mp3_stream_read(*stream, out.data(), kRead);
            ASSERT_EQ(read, std::min(kRead, frames - target)) << name << ", from " << target;
            EXPECT_LE(largest_difference(out.data(), whole.samples.data() + target * c.channels, read * c.channels), 1)
                << name << ", from " << target;
            EXPECT_EQ(mp3_stream_position(*stream), target + read) << name;
        }

        mp3_stream_seek(*stream, 0);
        std::vector<int16_t> pieces;
        for (int64_t read = 1; read > 0;) {
            read = mp3_stream_read(*stream, out.data(), 777);
            pieces.insert(pieces.end(), out.begin(), out.begin() + read * c.channels);
        }
        ASSERT_EQ(pieces.size(), whole.samples.size()) << name;
        EXPECT_LE(largest_difference(pieces.data(), whole.samples.data(), pieces.size()), 1) << name;
    }
}

// Music whose rate or channel count changes midway (two files, one after
// the other) plays on in its first format: the second part converted, at
// its own pitch, to the end. A seek anywhere gives what reading from the
// start gives there, and what a fresh stream's seek gives, whatever the
// stream read before: also after a read through the change.
TEST(Mp3Stream, KeepsTheFirstFormatWhereTheFormatChanges)
{
    const struct {
        int rate, channels;
    } seconds[] = {{48000, 2}, {22050, 1}, {32000, 2}};
    for (const auto& second : seconds) {
        SCOPED_TRACE(testing::Message() << "then " << second.rate << " Hz, " << second.channels << " channels");
        std::vector<uint8_t> mp3 = encode_tone_mp3(0.3, 44100, 2);
        const std::vector<uint8_t> more = encode_tone_mp3(0.3, second.rate, second.channels);
        mp3.insert(mp3.end(), more.begin(), more.end());
        const int64_t firstFrames = static_cast<int64_t>(0.3 * 44100);

        Mp3StreamPtr stream = mp3_stream_open(mp3.data(), mp3.size());
        ASSERT_TRUE(stream);
        const Mp3Info info = mp3_stream_info(*stream);
        ASSERT_EQ(info.rate, 44100);
        ASSERT_EQ(info.channels, 2);
        EXPECT_EQ(info.change.frame, firstFrames);
        EXPECT_EQ(info.change.rate, second.rate);
        EXPECT_EQ(info.change.channels, second.channels);
        // The second part's own encoder delay and padding stay in: a few
        // MP3 frames more than its 0.3 s.
        EXPECT_GE(info.frames, 2 * firstFrames);
        EXPECT_LE(info.frames, 2 * firstFrames + 4 * 1152);

        std::vector<int16_t> whole(static_cast<size_t>(info.frames * 2));
        ASSERT_EQ(mp3_stream_read(*stream, whole.data(), info.frames), info.frames);
        // The left channel's 440 Hz in the middle of the second part: 88
        // rising zero crossings in 0.2 s (played at the wrong rate, 81 or 97
        // or more).
        int rising = 0;
        const int64_t from = firstFrames + 4410, to = from + 8820;
        for (int64_t f = from; f < to; ++f) rising += whole[2 * f] < 0 && whole[2 * f + 2] >= 0;
        EXPECT_NEAR(rising, 88, 1);

        const int64_t kRead = 3000;
        std::vector<int16_t> again(kRead * 2), fresh(kRead * 2);
        for (const int64_t target : {firstFrames + 2000, int64_t{1000}, firstFrames - 100, firstFrames + 10, firstFrames,
                                     firstFrames + 1152 * 3 + 7, info.frames - 500, firstFrames + 2000}) {
            SCOPED_TRACE(testing::Message() << "from " << target);
            mp3_stream_seek(*stream, target);
            const int64_t read = mp3_stream_read(*stream, again.data(), kRead);
            ASSERT_EQ(read, std::min(kRead, info.frames - target));
            EXPECT_LE(largest_difference(again.data(), whole.data() + target * 2, read * 2), 1);
            Mp3StreamPtr other = mp3_stream_open(mp3.data(), mp3.size());
            mp3_stream_seek(*other, target);
            ASSERT_EQ(read, mp3_stream_read(*other, fresh.data(), kRead));
            EXPECT_LE(largest_difference(again.data(), fresh.data(), read * 2), 1);
        }
    }
}

int64_t fake_now_ns = 0;
int64_t fake_now()
{
    return fake_now_ns;
}

// The no-sound output, driven by a made-up clock: real time, frame by frame,
// through the music's end (0.5 s) and on past it.
TEST(SilentOutput, PlaysInRealTimeAndRunsOnAfterTheEnd)
{
    const std::vector<uint8_t>& mp3 = tone_half_second();
    DemoState demo;
    fake_now_ns = 5000 * kMs;
    ASSERT_TRUE(music_init_on(demo, mp3.data(), mp3.size(), kMusicDeviceSilent, fake_now));
    EXPECT_EQ(music_device(demo), kMusicDeviceSilent);
    EXPECT_EQ(music_time_ms(demo), 0);  // not started yet

    const int64_t start = fake_now_ns;
    ASSERT_TRUE(music_start(demo));
    int32_t previous = music_time_ms(demo);
    EXPECT_EQ(previous, 0);
    for (int frame = 1; frame <= 120; ++frame) {
        fake_now_ns = start + frame * kFrameNs;
        music_silent_output_tick(demo, fake_now_ns);
        const int32_t t = music_time_ms(demo);
        EXPECT_EQ(t, exact_ms(frame * kFrameNs)) << "frame " << frame;
        EXPECT_TRUE(t - previous == 16 || t - previous == 17) << "frame " << frame;
        previous = t;
    }
    EXPECT_EQ(previous, 1999);  // 2 s of frames, well past the music's 0.5 s
    music_stop(demo);
    EXPECT_EQ(demo.sample, nullptr);
    EXPECT_EQ(music_time_ms(demo), 0);
}

// The player's seeks, pauses and loops on the decoded music: what the output
// is handed next starts at exactly the frame the clock reads.
TEST(MusicPlayer, SeeksPausesAndLoopsSampleExactly)
{
    const std::vector<uint8_t> mp3 = encode_tone_mp3(3.0);
    DemoState demo;
    fake_now_ns = 1000 * kMs;
    ASSERT_TRUE(music_init_on(demo, mp3.data(), mp3.size(), kMusicDeviceSilent, fake_now));
    Pcm pcm;  // the music decoded whole, from its start
    ASSERT_TRUE(decode_mp3(mp3.data(), mp3.size(), pcm));
    ASSERT_TRUE(music_start(demo));

    const int channels = pcm.channels;
    std::vector<int16_t> out(static_cast<size_t>(kBufferFrames * channels));
    // The output takes one buffer; true if it holds the music from frame on.
    auto take_buffer_from = [&](int64_t frame) {
        music_output_fill(demo, out.data(), kBufferFrames);
        return std::equal(out.begin(), out.end(), pcm.samples.begin() + frame * channels);
    };
    auto silent = [&] { return std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }); };

    for (const int32_t target : {1234, 2500, 17, 0}) {
        fake_now_ns += 300 * kMs;
        music_seek(demo, target);
        fake_now_ns += 5 * kMs;  // the next frame comes a little later, and still reads the target
        EXPECT_EQ(music_time_ms(demo), target);
        const int64_t frame = clock_frame_at_ms(pcm.rate, target);
        EXPECT_TRUE(take_buffer_from(frame)) << target;
        fake_now_ns += 10 * kMs;
        EXPECT_EQ(music_time_ms(demo), target + 10);
    }

    // Paused: silence, and the time holds however long; resumed: on from
    // the frame where it held, and the time from where it was.
    music_seek(demo, 1000);
    EXPECT_EQ(music_time_ms(demo), 1000);
    music_output_fill(demo, out.data(), kBufferFrames);
    fake_now_ns += 20 * kMs;
    music_pause(demo);
    EXPECT_TRUE(music_paused(demo));
    const int32_t held = music_time_ms(demo);
    EXPECT_EQ(held, 1020);
    fake_now_ns += 5000 * kMs;
    music_output_fill(demo, out.data(), kBufferFrames);
    EXPECT_TRUE(silent());
    EXPECT_EQ(music_time_ms(demo), held);
    music_seek(demo, 2000);  // a seek while paused stays paused
    EXPECT_TRUE(music_paused(demo));
    fake_now_ns += 1000 * kMs;
    EXPECT_EQ(music_time_ms(demo), 2000);
    music_resume(demo);
    fake_now_ns += 1 * kMs;
    EXPECT_EQ(music_time_ms(demo), 2000);
    EXPECT_TRUE(take_buffer_from(clock_frame_at_ms(pcm.rate, 2000)));
    music_stop(demo);
}

// Two hours of silence, 28.7 MB of MP3 (a few bytes in an archive): the
// player knows its length and plays it from anywhere, holding a few tenths
// of a second of decoded audio rather than the 1.27 GB of all of it.
TEST(MusicPlayer, LongMusicPlaysFromASmallBuffer)
{
    const int64_t mp3Frames = 7200 * 44100 / 1152;
    const std::vector<uint8_t> mp3 = encode_silence_mp3(mp3Frames);
    EXPECT_EQ(mp3_length_ms(mp3.data(), mp3.size()), 7200000);
    DemoState demo;
    fake_now_ns = 1000 * kMs;
    ASSERT_TRUE(music_init_on(demo, mp3.data(), mp3.size(), kMusicDeviceSilent, fake_now));
    EXPECT_EQ(music_info(demo).frames, mp3Frames * 1152);
    EXPECT_EQ(music_length_ms(demo), 7200000);
    ASSERT_TRUE(music_start_at(demo, 7199000));
    EXPECT_EQ(music_time_ms(demo), 7199000);
    std::vector<int16_t> out(kBufferFrames * 2, 1);
    for (const int32_t target : {7199000, 3600000, 1000}) {
        music_seek(demo, target);
        std::fill(out.begin(), out.end(), 1);
        music_output_fill(demo, out.data(), kBufferFrames);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; })) << target;
        EXPECT_EQ(music_time_ms(demo), target);
    }
    EXPECT_LE(music_decoded_bytes(demo), size_t{1} << 20);
    music_stop(demo);
}

TEST(MusicPlayer, StartsAtAGivenTime)
{
    const std::vector<uint8_t>& mp3 = tone_half_second();
    DemoState demo;
    fake_now_ns = 1000 * kMs;
    ASSERT_TRUE(music_init_on(demo, mp3.data(), mp3.size(), kMusicDeviceSilent, fake_now));
    ASSERT_TRUE(music_start_at(demo, 333));
    EXPECT_EQ(music_time_ms(demo), 333);
    const int64_t first = frames_ns(clock_frame_at_ms(kRate, 333));
    for (int frame = 1; frame <= 30; ++frame) {
        fake_now_ns = 1000 * kMs + frame * kFrameNs;
        music_silent_output_tick(demo, fake_now_ns);
        EXPECT_EQ(music_time_ms(demo), exact_ms(first + frame * kFrameNs)) << frame;
    }
    music_stop(demo);
}

// The same output on the system's clock runs by itself on its own thread.
TEST(SilentOutput, AdvancesOnItsOwnThread)
{
    const std::vector<uint8_t>& mp3 = tone_half_second();
    DemoState demo;
    ASSERT_TRUE(music_init_on(demo, mp3.data(), mp3.size(), kMusicDeviceSilent));
    ASSERT_TRUE(music_start(demo));
    int32_t previous = 0;
    for (int i = 0; i < 500 && previous < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int32_t t = music_time_ms(demo);
        EXPECT_GE(t, previous);
        previous = t;
    }
    EXPECT_GE(previous, 100);
    music_stop(demo);
}

// What the clock is told about each of SDL's outputs: what is queued ahead
// of the buffer the callback fills (measured at 23.0 ms for 1024 frames at
// 44100 Hz through PulseAudio), nothing where no sound is played.
TEST(Music, OutputLatencyIsWhatTheOutputQueuesAhead)
{
    const struct {
        const char* driver;
        int32_t rate;
        int32_t frames;
        int64_t ns;
    } cases[] = {
        {"pulseaudio", 44100, 1024, 23219954},
        {"alsa", 48000, 512, 21333333},
        {"pipewire", 44100, 2048, 46439909},
        {"dummy", 44100, 1024, 0},
        {"disk", 44100, 1024, 0},
        {nullptr, 44100, 1024, 0},
        {"pulseaudio", 0, 1024, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(music_output_latency_ns(c.driver, c.rate, c.frames), c.ns) << (c.driver ? c.driver : "none");
    }
}

// Whichever output this machine has, the music loads and plays.
TEST(Music, InitOpensSomeOutputAndStops)
{
    const std::vector<uint8_t>& mp3 = tone_half_second();
    DemoState demo;
    ASSERT_TRUE(music_init(demo, mp3.data(), mp3.size()));
    const int32_t device = music_device(demo);
    EXPECT_TRUE(device == kMusicDeviceDefault || device == kMusicDeviceSilent) << device;
    ASSERT_TRUE(music_start(demo));
    EXPECT_GE(music_time_ms(demo), 0);
    music_stop(demo);
    EXPECT_EQ(music_device(demo), -1);
    music_stop(demo);  // a second stop does nothing
}

}  // namespace
