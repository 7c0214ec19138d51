/*
 * Supplies the sound sources, filter, envelope and echo effects from which notes and a mix can be
 * built. Oscillators and envelope are pure functions of their arguments, while the filter, noise
 * and delay lines carry state from sample to sample and must be fed in order. The two effects read
 * a send bus and add their result onto out, leaving what is already there.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>

#include "track.h"

namespace {
constexpr float kPi = 3.14159265f;
}

float midi_hz(float note)
{
    // Twelve notes double the frequency: 69 gives 440 Hz, 81 gives 880 Hz. Fractions give pitches
    // in between.
    return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f);
}

namespace {

// Correction for a jump at the phase wrap, nonzero only within one sample step of it. It falls to
// -1 just after the wrap and climbs to 1 just before, which rounds off the step that would
// otherwise alias.
float blep(float t, float dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

}  // namespace

float saw_blep(float phase, float dt)
{
    // At the wrap both sides meet at 0: 1 - 1 just before, -1 + 1 just after.
    return 2.0f * phase - 1.0f - blep(phase, dt);
}

float square_blep(float phase, float dt)
{
    // The square also jumps at phase 0.5, so a copy shifted by half a cycle places the second
    // correction there, with opposite sign because that edge falls.
    float half = phase + 0.5f;
    if (half >= 1.0f) half -= 1.0f;
    return (phase < 0.5f ? 1.0f : -1.0f) + blep(phase, dt) - blep(half, dt);
}

void Svf::set(float cutoffHz, float resonance)
{
    // The tangent below grows without bound towards half the sample rate, so the cutoff stays
    // short of it.
    const float limit = track::kSampleRate * 0.45f;
    cutoffHz = std::clamp(cutoffHz, 20.0f, limit);
    g_ = std::tan(kPi * cutoffHz / track::kSampleRate);
    // Damping runs from 2 without resonance down to 0.04 at the clamp, and so never reaches zero.
    k_ = 2.0f - 2.0f * std::clamp(resonance, 0.0f, 0.98f);
    a1_ = 1.0f / (1.0f + g_ * (g_ + k_));
    a2_ = g_ * a1_;
    a3_ = g_ * a2_;
}

// Advances the two integrator states by one sample. Each call to low, band or high runs it, so use
// just one of them per input sample.
void Svf::step(float x)
{
    const float v3 = x - ic2_;
    const float v1 = a1_ * ic1_ + a2_ * v3;
    const float v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2.0f * v1 - ic1_;
    ic2_ = 2.0f * v2 - ic2_;
    low_ = v2;
    band_ = v1;
    high_ = x - k_ * v1 - v2;
}

float Adsr::at(float t, float held) const
{
    auto level = [this](float time) {
        // A zero attack or decay fails its test and is skipped, so it never divides.
        if (time < attack) return time / attack;
        time -= attack;
        if (time < decay) return 1.0f - (1.0f - sustain) * (time / decay);
        return sustain;
    };
    if (t < 0) return 0.0f;
    if (t < held) return level(t);
    const float r = (t - held) / release;
    // Release starts from the level reached at held, even in mid-attack: attack 0.2 and held 0.1
    // start it at 0.5, and halfway through it is at 0.125.
    return r >= 1.0f ? 0.0f : level(held) * (1.0f - r) * (1.0f - r);
}

float Noise::next()
{
    // This xorshift would stay at zero forever from a zero state; the constructor sets the lowest
    // bit to prevent that.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return float(state_ >> 8) / 8388608.0f - 1.0f;
}

namespace {

class Comb {
public:
    explicit Comb(size_t length) : buffer_(length, 0.0f) {}
    float process(float x, float feedback, float damping)
    {
        const float out = buffer_[index_];
        // A low-pass inside the loop: higher damping makes the treble die away sooner than the
        // bass. Feedback must stay below 1 for the tail to fade.
        store_ = out * (1.0f - damping) + store_ * damping;
        buffer_[index_] = x + store_ * feedback;
        if (++index_ == buffer_.size()) index_ = 0;
        return out;
    }

private:
    std::vector<float> buffer_;
    size_t index_ = 0;
    float store_ = 0.0f;
};

class Allpass {
public:
    explicit Allpass(size_t length) : buffer_(length, 0.0f) {}
    float process(float x)
    {
        const float delayed = buffer_[index_];
        buffer_[index_] = x + delayed * 0.5f;
        if (++index_ == buffer_.size()) index_ = 0;
        // A single 1 comes out as -1 at once, then as 1, 0.5, 0.25 at multiples of the length,
        // which thickens the echoes.
        return delayed - x;
    }

private:
    std::vector<float> buffer_;
    size_t index_ = 0;
};

}  // namespace

void add_reverb(const Bus& send, Bus& out, float roomSize, float damping, float gain)
{
    // The classic tunings at 44.1 kHz; the right side's lines are a little
    // longer, which spreads the tail across the stereo field.
    static const size_t kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const size_t kAllpasses[4] = {556, 441, 341, 225};
    const size_t spread = 23;
    for (int side = 0; side < 2; ++side) {
        std::vector<Comb> combs;
        std::vector<Allpass> allpasses;
        for (size_t length : kCombs) combs.emplace_back(length + (side ? spread : 0));
        for (size_t length : kAllpasses) allpasses.emplace_back(length + (side ? spread : 0));
        std::vector<float>& target = side ? out.right : out.left;
        for (size_t i = 0; i < send.size(); ++i) {
            const float input = (send.left[i] + send.right[i]) * 0.015f;
            float sum = 0;
            // The combs run side by side on the same input and are summed; the allpasses then run
            // one after another on that sum.
            for (Comb& comb : combs) sum += comb.process(input, roomSize, damping);
            for (Allpass& allpass : allpasses) sum = allpass.process(sum);
            target[i] += sum * gain;
        }
    }
}

void add_ping_pong(const Bus& send, Bus& out, int64_t delay, float feedback, float gain)
{
    // Left echoes the input, right echoes the left, left the right, ...
    std::vector<float> left(send.size(), 0.0f), right(send.size(), 0.0f);
    float toneLeft = 0, toneRight = 0;
    for (size_t i = 0; i < send.size(); ++i) {
        // Nothing has been sent early enough to be heard yet.
        if (int64_t(i) < delay) continue;
        const size_t j = i - size_t(delay);
        const float input = (send.left[j] + send.right[j]) * 0.5f;
        // Each crossing is smoothed and scaled by feedback. With 0.42, and leaving the smoothing
        // aside, a sound returns left at 1, right at 0.42, then left at 0.1764.
        toneLeft += 0.45f * ((input + right[j] * feedback) - toneLeft);
        toneRight += 0.45f * ((left[j] * feedback) - toneRight);
        left[i] = toneLeft;
        right[i] = toneRight;
        out.left[i] += left[i] * gain;
        out.right[i] += right[i] * gain;
    }
}
