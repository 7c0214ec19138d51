// Sound in a browser. Where the page has audio worklets, the program feeds
// one itself: a small processor in the page's audio context plays the
// chunks of sound posted to it, which the page's frames and a timer (a
// hidden tab has no frames) top up to a little over kTargetMs ahead. Else
// SDL hands the sound to the page's audio context through its own older
// node. Either way the context holds it a while longer before the
// loudspeaker.

#include "platform/sound_output.h"

#include <emscripten.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "platform/audio_context_latency.h"

namespace {

// The page's audio context's figures into out (9 numbers, as read below);
// 0 when none is made yet.
EM_JS(int, read_audio_context, (double* out), {
    const context = Module.qelSound ? Module.qelSound.context : Module.SDL2 && Module.SDL2.audioContext;
    if (!context) return 0;
    if (!context.qelSerial) context.qelSerial = Module.qelContexts = (Module.qelContexts || 0) + 1;
    const stamp = typeof context.getOutputTimestamp === "function" ? context.getOutputTimestamp() : null;
    HEAPF64.set([context.qelSerial, "outputLatency" in context ? 1 : 0, context.outputLatency || 0,
                 context.baseLatency || 0, stamp ? 1 : 0, context.currentTime,
                 stamp ? stamp.contextTime || 0 : 0, stamp ? stamp.performanceTime || 0 : 0, performance.now()],
                out >> 3);
    return 1;
});

// The processor, run in the audio context's own scope (its source goes
// there as a script): it plays the chunks as they come, silence when it has
// none, and tells the page how far it has played, every kReportFrames
// frames, and how long it ran dry once it has sound again.
EM_JS(void, define_worklet_processor, (), {
    Module.qelSoundProcessor = () => {
        const kReportFrames = 1024;
        registerProcessor("qel-sound", class extends AudioWorkletProcessor {
            constructor() {
                super();
                this.chunks = [];
                this.offset = 0;
                this.played = 0;
                this.dry = 0;
                this.started = false;
                this.stopped = false;
                this.untilReport = 0;
                this.port.onmessage = (event) => {
                    const message = event.data;
                    if (message && message.samples) this.chunks.push(message);
                    else if (message && message.stop) this.stopped = true;
                    else if (message && typeof message.drop === "number") {
                        this.chunks = [];
                        this.offset = 0;
                        this.played = message.drop;
                        this.started = false;
                    }
                };
            }
            process(inputs, outputs) {
                const out = outputs[0];
                const frames = out[0].length;
                let done = 0;
                while (done < frames && this.chunks.length > 0) {
                    const chunk = this.chunks[0];
                    const channels = chunk.samples.length / chunk.frames;
                    const count = Math.min(chunk.frames - this.offset, frames - done);
                    for (let c = 0; c < out.length; ++c) {
                        const to = out[c];
                        const from = Math.min(c, channels - 1);
                        for (let i = 0; i < count; ++i)
                            to[done + i] = chunk.samples[(this.offset + i) * channels + from] / 32768;
                    }
                    done += count;
                    this.offset += count;
                    if (this.offset === chunk.frames) {
                        this.chunks.shift();
                        this.offset = 0;
                    }
                }
                for (const to of out) to.fill(0, done);
                if (done > 0) this.started = true;
                const dry = this.dry;
                if (this.started) this.dry += frames - done;
                this.played += done;
                this.untilReport -= frames;
                const wet = dry > 0 && done === frames;
                if (this.untilReport <= 0 || wet) {
                    this.port.postMessage({ played: this.played, frame: currentFrame + frames, dry: wet ? dry : 0 });
                    if (wet) this.dry = 0;
                    this.untilReport = kReportFrames;
                }
                return !this.stopped;
            }
        });
    };
});

// Makes the context and loads the processor into it (which takes a
// while: until then the output holds nothing and takes nothing); 0 where
// the page has no audio worklets (an old browser, or a page not served
// securely).
EM_JS(int, open_worklet, (int rate, int channels), {
    if (typeof AudioContext !== "function" || typeof AudioWorkletNode !== "function") return 0;
    let context;
    try {
        context = new AudioContext({ latencyHint: "interactive", sampleRate: rate });
    } catch (error) {
        return 0;
    }
    if (!context.audioWorklet) {
        context.close();
        return 0;
    }
    const sound = Module.qelSound = { context, node: null, channels, posted: 0, played: 0, playedAt: 0,
                                      closed: false, failed: false, timer: 0, frame: 0 };
    const frameNow = () => Math.round(context.currentTime * context.sampleRate);
    // The frames played by now, from the processor's last word, as it plays on
    // with the context's clock since.
    sound.playedNow = () => Math.min(sound.posted, sound.played + Math.max(frameNow() - sound.playedAt, 0));
    sound.queuedMs = () => {
        if (sound.closed || !sound.node || context.state !== "running") return -1;
        return (sound.posted - sound.playedNow()) / context.sampleRate * 1000;
    };
    sound.post = (chunk, frames) => {
        // From nothing held, the processor plays what comes from now on.
        if (sound.playedNow() >= sound.posted) {
            sound.played = sound.posted;
            sound.playedAt = frameNow();
        }
        sound.node.port.postMessage({ samples: chunk, frames }, [chunk.buffer]);
        sound.posted += frames;
    };
    sound.drop = () => {
        if (!sound.node) return;
        sound.posted = sound.playedNow();
        sound.node.port.postMessage({ drop: sound.posted });
    };
    const pump = () => { if (!sound.closed) Module["_qel_sound_pump"](); };
    const source = "(" + Module.qelSoundProcessor.toString() + ")();";
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    // A page may refuse the processor's script (its content security policy
    // forbids blob: scripts, say): the output has failed, and the frame loop
    // puts another in its place.
    const fail = (error) => {
        URL.revokeObjectURL(url);
        if (sound.closed) return;
        err("qel: the sound's audio worklet did not load: " + error);
        sound.failed = true;
    };
    context.audioWorklet.addModule(url).then(() => {
        URL.revokeObjectURL(url);
        if (sound.closed) return;
        sound.node = new AudioWorkletNode(context, "qel-sound",
                                          { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels] });
        sound.node.port.onmessage = (event) => {
            const report = event.data;
            if (!report || typeof report.played !== "number") return;
            sound.played = report.played;
            sound.playedAt = report.frame;
            if (report.dry > 0) out("qel: the sound ran dry for " + Math.round(report.dry / context.sampleRate * 1000) + " ms");
            pump();
        };
        sound.node.connect(context.destination);
        pump();
    }).catch(fail);
    const onFrame = () => {
        if (sound.closed) return;
        pump();
        sound.frame = requestAnimationFrame(onFrame);
    };
    sound.frame = requestAnimationFrame(onFrame);
    sound.timer = setInterval(pump, 20);
    return 1;
});

// How long the sound posted to the processor lasts past what it has played,
// in milliseconds; -1 while it cannot take sound (not loaded yet, the
// context not running yet or closed).
EM_JS(double, worklet_queued_ms, (), {
    return Module.qelSound ? Module.qelSound.queuedMs() : -1;
});

EM_JS(void, worklet_post, (const int16_t* samples, int frames), {
    const sound = Module.qelSound;
    const at = samples >> 1;
    sound.post(HEAP16.slice(at, at + frames * sound.channels), frames);
});

// The processor drops its chunks; it counts them played, where the page
// reckons it has got to.
EM_JS(void, drop_worklet_chunks, (), {
    if (Module.qelSound && !Module.qelSound.closed) Module.qelSound.drop();
});

// Whether the processor could not be loaded.
EM_JS(int, worklet_failed, (), {
    return Module.qelSound && Module.qelSound.failed ? 1 : 0;
});

// The context is closed and forgotten: an output opened after it (SDL's)
// has its own.
EM_JS(void, close_worklet, (), {
    const sound = Module.qelSound;
    if (!sound || sound.closed) return;
    sound.closed = true;
    delete Module.qelSound;
    clearInterval(sound.timer);
    cancelAnimationFrame(sound.frame);
    if (sound.node) {
        sound.node.port.postMessage({ stop: true });
        sound.node.disconnect();
    }
    sound.context.close();
});

// Sound held ahead of the processor: enough for a frame or two that come
// late (a slow renderer's), little enough for a seek to be heard soon.
constexpr double kTargetMs = 120;
// Frames posted at a time.
constexpr int32_t kChunkFrames = 1024;

struct FedOutput {
    SoundFill fill = nullptr;
    void* user = nullptr;
    int32_t channels = 0;
    std::vector<int16_t> chunk;
};
FedOutput g_fed;

// The timestamps' readings of the context asked last.
TimestampLatency g_readings;
double g_readingsContext = 0;  // its serial number; 0 before any

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The page's frames, its timer and the processor's reports: the processor
// topped up to the target.
extern "C" EMSCRIPTEN_KEEPALIVE void qel_sound_pump()
{
    if (!g_fed.fill) return;
    for (double queued = worklet_queued_ms(); queued >= 0 && queued < kTargetMs; queued = worklet_queued_ms()) {
        // The chunk plays once what is posted before it has played.
        const int64_t startsAt = now_ns() + static_cast<int64_t>(std::llround(queued * 1e6));
        g_fed.fill(g_fed.user, g_fed.chunk.data(), kChunkFrames, startsAt);
        worklet_post(g_fed.chunk.data(), kChunkFrames);
    }
}

bool sound_output_open_fed(int32_t rate, int32_t channels, SoundFill fill, void* user)
{
    define_worklet_processor();
    if (rate <= 0 || channels <= 0 || !open_worklet(rate, channels)) return false;
    g_fed = FedOutput{fill, user, channels, std::vector<int16_t>(static_cast<size_t>(kChunkFrames * channels))};
    return true;
}

void sound_output_drop_fed()
{
    if (g_fed.fill) drop_worklet_chunks();
}

bool sound_output_fed_failed()
{
    return g_fed.fill && worklet_failed();
}

void sound_output_close_fed()
{
    close_worklet();
    g_fed = FedOutput{};
}

SoundOutputLatency sound_output_extra_latency()
{
    double out[9] = {};
    // Before the context is made, nothing is held past the output's buffer yet.
    if (!read_audio_context(out)) return {0, false};
    if (out[0] != g_readingsContext) {
        g_readings = TimestampLatency{};
        g_readingsContext = out[0];
    }
    AudioContextFigures figures;
    figures.hasOutputLatency = out[1] != 0;
    figures.outputLatency = out[2];
    figures.baseLatency = out[3];
    figures.hasTimestamp = out[4] != 0;
    figures.currentTime = out[5];
    figures.contextTime = out[6];
    figures.performanceTimeMs = out[7];
    figures.nowMs = out[8];
    return audio_context_latency(figures, g_readings);
}
