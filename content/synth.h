#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Building blocks of the demo's synthesiser. Everything runs at
// track::kSampleRate on float samples; nothing depends on time or chance
// beyond the explicit seeds, so a render is the same on every build.

// A stereo stretch of sound covering the whole track.
struct Bus {
    std::vector<float> left, right;
    explicit Bus(size_t samples) : left(samples, 0.0f), right(samples, 0.0f) {}
    size_t size() const { return left.size(); }
    // Adds a sample at position i with a pan from −1 (left) to 1 (right);
    // positions past the end are dropped.
    void add(int64_t i, float value, float pan = 0.0f)
    {
        if (i < 0 || size_t(i) >= left.size()) return;
        left[size_t(i)] += value * (1.0f - pan) * 0.5f * 1.41421356f;
        right[size_t(i)] += value * (1.0f + pan) * 0.5f * 1.41421356f;
    }
    // Adds a different sample to each side.
    void add_sides(int64_t i, float leftValue, float rightValue)
    {
        if (i < 0 || size_t(i) >= left.size()) return;
        left[size_t(i)] += leftValue;
        right[size_t(i)] += rightValue;
    }
};

float midi_hz(float note);

// Band-limited oscillators: phase in [0, 1), dt the phase step per sample.
float saw_blep(float phase, float dt);
float square_blep(float phase, float dt);

// A two-pole state-variable filter (trapezoidal integration), stable under
// fast cutoff changes.
class Svf {
public:
    void set(float cutoffHz, float resonance);  // resonance 0 (none) to about 0.95
    float low(float x) { step(x); return low_; }
    float band(float x) { step(x); return band_; }
    float high(float x) { step(x); return high_; }

private:
    void step(float x);
    float g_ = 0, k_ = 2, a1_ = 0, a2_ = 0, a3_ = 0;
    float ic1_ = 0, ic2_ = 0;
    float low_ = 0, band_ = 0, high_ = 0;
};

// Attack, decay, sustain, release; time since note-on and the held length in
// seconds. Zero from the end of the release on.
struct Adsr {
    float attack, decay, sustain, release;
    float at(float t, float held) const;
    float length(float held) const { return held + release; }
};

// White noise from a seeded generator, in [−1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed | 1u) {}
    float next();

private:
    uint32_t state_;
};

// A stereo reverb of eight damped combs and four allpasses per side.
void add_reverb(const Bus& send, Bus& out, float roomSize, float damping, float gain);

// A ping-pong echo: delay in samples, feedback, darkened a little every pass.
void add_ping_pong(const Bus& send, Bus& out, int64_t delay, float feedback, float gain);
