/*
 * Synthesises drums and pitched notes sample by sample and adds them to a Bus from sample at
 * onwards. Inside the loops t is in seconds from the note's start and oscillator phases are in
 * cycles, so a phase step is frequency over kRate. Filters, phases and noise are local to a call
 * and the seeds come from the start sample, so a note does not depend on those rendered before it.
 * In the pitched voices, the envelope's length for the held time decides how many samples are
 * computed.
 */
#include "instruments.h"

#include <cmath>

#include "track.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRate = float(track::kSampleRate);

// The salt keeps voices that start on the same sample from sharing a seed: the drums, crash and
// riser use 1 to 7, the pad's saws 10 to 14. Only the low 32 bits of at count.
uint32_t seed_of(int64_t at, uint32_t salt)
{
    uint32_t x = uint32_t(at) * 2654435761u ^ salt * 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x2c1b3c6dU;
    x ^= x >> 12;
    return x;
}

int64_t seconds(float s)
{
    return int64_t(s * kRate);
}

}  // namespace

void kick(Bus& bus, int64_t at, float velocity)
{
    // A sine falling fast from 150 Hz to 50 Hz, a click on top, saturated.
    Noise noise(seed_of(at, 1));
    Svf click;
    click.set(3000.0f, 0.1f);
    float phase = 0;
    const int64_t n = seconds(0.45f);
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        const float freq = 50.0f + 100.0f * std::exp(-t / 0.03f);
        // The phase is summed step by step because the pitch moves, from 150 Hz to about 87 Hz
        // after 0.03 s; the current frequency times t would give the wrong pitch.
        phase += freq / kRate;
        const float body = std::sin(2 * kPi * phase) * std::exp(-t / 0.28f) * std::fmin(1.0f, t / 0.001f);
        const float snap = click.low(noise.next()) * std::exp(-t / 0.004f) * 0.6f;
        // The body's envelope is still at a fifth after 0.45 s, so the last 400 samples ramp down
        // to 1/400 rather than stop with a click.
        const float fade = i > n - 400 ? float(n - i) / 400.0f : 1.0f;
        // Velocity is applied after tanh, so a soft kick is as saturated as a hard one, only
        // quieter.
        bus.add(at + i, std::tanh((body + snap) * 1.6f) * velocity * fade);
    }
}

void clap(Bus& bus, int64_t at, float velocity)
{
    // Three quick bursts and a tail of band-passed noise.
    Noise noise(seed_of(at, 2));
    Svf band;
    band.set(1300.0f, 0.35f);
    const int64_t n = seconds(0.35f);
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        float env = std::exp(-t / 0.12f) * 0.7f;
        for (int burst = 0; burst < 3; ++burst) {
            const float tb = t - burst * 0.011f;
            // Bursts start at 0, 11 and 22 ms. Taking the largest envelope rather than the sum
            // keeps the peak at 1, and a burst yet to start is skipped because its exponential
            // would exceed 1.
            if (tb >= 0) env = std::fmax(env, std::exp(-tb / 0.006f));
        }
        const float x = band.band(noise.next()) * env * velocity * 1.4f;
        bus.add(at + i, x, std::sin(t * 40.0f) * 0.2f);
    }
}

void snare(Bus& bus, int64_t at, float velocity)
{
    Noise noise(seed_of(at, 3));
    Svf high;
    high.set(1800.0f, 0.1f);
    float phase = 0;
    // By 0.22 s the rattle's envelope has fallen to about 4% and the tone's to about 1%, so there
    // is no closing fade.
    const int64_t n = seconds(0.22f);
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        phase += (180.0f + 60.0f * std::exp(-t / 0.01f)) / kRate;
        const float tone = std::sin(2 * kPi * phase) * std::exp(-t / 0.05f) * 0.6f;
        const float rattle = high.high(noise.next()) * std::exp(-t / 0.07f) * 0.7f;
        bus.add(at + i, (tone + rattle) * velocity);
    }
}

void hat(Bus& bus, int64_t at, float velocity, bool open)
{
    // Six detuned squares (a metallic cluster) and noise, high-passed.
    static const float kRatios[6] = {2.0f, 3.0f, 4.16f, 5.43f, 6.79f, 8.21f};
    Noise noise(seed_of(at, 4));
    Svf high;
    high.set(7500.0f, 0.2f);
    float phases[6] = {};
    const float decay = open ? 0.22f : 0.035f;
    // Open hats to the right, closed ones swaying between the sides by step.
    const float pan = open ? 0.45f : ((at / track::kSamplesPerStep) % 2 ? -0.55f : 0.3f);
    // Five decay times bring the envelope below 1%: 1.1 s for an open hat, 0.175 s for a closed
    // one.
    const int64_t n = seconds(decay * 5.0f);
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        float metal = 0;
        for (int k = 0; k < 6; ++k) {
            phases[k] += 330.0f * kRatios[k] / kRate;
            // Wrapping to 0..1 is what lets the comparison with 0.5 make a square wave.
            phases[k] -= std::floor(phases[k]);
            metal += phases[k] < 0.5f ? 1.0f : -1.0f;
        }
        const float x = high.high(metal * 0.08f + noise.next() * 0.6f) * std::exp(-t / decay);
        bus.add(at + i, x * velocity, pan);
    }
}

void crash(Bus& bus, int64_t at, float velocity)
{
    // Separately seeded noise on each side keeps the two unrelated, which makes the crash wide.
    Noise left(seed_of(at, 5)), right(seed_of(at, 6));
    Svf highLeft, highRight;
    highLeft.set(4500.0f, 0.1f);
    highRight.set(4700.0f, 0.1f);
    const int64_t n = seconds(2.6f);
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        const float env = std::exp(-t / 0.7f) * std::fmin(1.0f, t / 0.002f) * velocity * 0.55f;
        bus.add(at + i, highLeft.high(left.next()) * env, -0.9f);
        bus.add(at + i, highRight.high(right.next()) * env, 0.9f);
    }
}

void riser(Bus& bus, int64_t at, int64_t length, float velocity)
{
    Noise noise(seed_of(at, 7));
    Svf band;
    for (int64_t i = 0; i < length; ++i) {
        const float x = float(i) / float(length);
        // The centre climbs by equal ratios, from 250 Hz through about 1580 Hz halfway to nearly
        // 10 kHz. Updating every 16 samples saves work, and i = 0 sets the filter before its first
        // use.
        if (i % 16 == 0) band.set(250.0f * std::pow(40.0f, x), 0.6f);
        // The level grows to the last sample and has no release, so the riser breaks off at its
        // loudest.
        const float env = x * x * velocity * 0.5f;
        bus.add(at + i, band.band(noise.next()) * env, std::sin(x * 12.0f * kPi) * 0.6f * x);
    }
}

void bass(Bus& bus, int64_t at, int64_t length, int note, float velocity, float brightness)
{
    const Adsr amp{0.003f, 0.12f, 0.75f, 0.03f};
    const float held = length / kRate;
    const int64_t n = seconds(amp.length(held));
    const float freq = midi_hz(float(note));
    Svf filter;
    float phase = 0, sub = 0;
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        // At brightness 1 the cutoff falls from 1880 Hz to about 805 Hz after 0.09 s, and on
        // towards 180 Hz.
        if (i % 16 == 0) filter.set((180.0f + 1700.0f * brightness * std::exp(-t / 0.09f)) , 0.45f);
        phase += freq / kRate;
        phase -= std::floor(phase);
        sub += freq / kRate;
        sub -= std::floor(sub);
        const float raw = saw_blep(phase, freq / kRate) * 0.6f;
        // The sine, at the note's own pitch, bypasses the filter, so the low end holds as the saw
        // darkens.
        const float x = filter.low(raw) + std::sin(2 * kPi * sub) * 0.55f;
        bus.add(at + i, x * amp.at(t, held) * velocity);
    }
}

void pad(Bus& bus, int64_t at, int64_t length, const std::vector<int>& notes, float velocity, float cutoff)
{
    static const float kDetune[5] = {-0.13f, -0.06f, 0.0f, 0.065f, 0.12f};  // semitones
    // The positions sum to zero, so both sides get the same total weight, 2.5 saws, though each
    // hears a different mix of detunings.
    static const float kPan[5] = {-1.0f, 0.6f, 0.0f, -0.6f, 1.0f};
    const Adsr amp{0.35f, 0.5f, 0.8f, 0.7f};
    const float held = length / kRate;
    const int64_t n = seconds(amp.length(held));
    for (size_t v = 0; v < notes.size(); ++v) {
        Svf left, right;
        float phases[5];
        float dts[5];
        for (int k = 0; k < 5; ++k) {
            // The top 24 bits of the seed give a starting phase from 0 up to but not including 1.
            // Adding v to the position gives each note of the chord its own phases.
            phases[k] = float(seed_of(at + int64_t(v), uint32_t(k + 10)) >> 8) / 16777216.0f;
            dts[k] = midi_hz(float(notes[v]) + kDetune[k]) / kRate;
        }
        for (int64_t i = 0; i < n; ++i) {
            const float t = i / kRate;
            if (i % 32 == 0) {
                // A slow sweep keeps the chord breathing.
                const float c = cutoff * (1.0f + 0.25f * std::sin(t * 1.3f + float(v)));
                left.set(c, 0.2f);
                right.set(c * 1.04f, 0.2f);
            }
            float sumLeft = 0, sumRight = 0;
            for (int k = 0; k < 5; ++k) {
                phases[k] += dts[k];
                if (phases[k] >= 1.0f) phases[k] -= 1.0f;
                const float s = saw_blep(phases[k], dts[k]);
                sumLeft += s * (1.0f - kPan[k]) * 0.5f;
                sumRight += s * (1.0f + kPan[k]) * 0.5f;
            }
            const float env = amp.at(t, held) * velocity * 0.16f;
            bus.add(at + i, left.low(sumLeft) * env, -1.0f);
            bus.add(at + i, right.low(sumRight) * env, 1.0f);
        }
    }
}

void lead(Bus& bus, int64_t at, int64_t length, int note, float velocity, float brightness)
{
    const Adsr amp{0.006f, 0.25f, 0.7f, 0.18f};
    const float held = length / kRate;
    const int64_t n = seconds(amp.length(held));
    const float freq = midi_hz(float(note));
    // One filter a side: the two saws differ in pitch, so the sides differ
    // throughout and the lead sits wide; the filter stays open well into
    // the note, so it stays bright after the attack.
    Svf filterLeft, filterRight;
    float a = 0, b = 0.33f, c = 0.66f;
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        // Vibrato waits 0.15 s and reaches its full depth of 0.6% at 0.35 s, so short notes stay
        // steady.
        const float vibrato = 1.0f + 0.006f * std::sin(2 * kPi * 5.5f * t) * std::fmin(1.0f, std::fmax(0.0f, (t - 0.15f) / 0.2f));
        const float f = freq * vibrato;
        if (i % 16 == 0) {
            // At brightness 1 this starts near 10 kHz and settles towards 2860 Hz; at 0 it stays
            // at 1950 Hz.
            const float cutoff = (2600.0f + 6500.0f * brightness * std::exp(-t / 0.4f)) * (0.75f + 0.35f * brightness);
            filterLeft.set(cutoff, 0.35f);
            filterRight.set(cutoff * 1.06f, 0.35f);
        }
        // For a 440 Hz note the saws run at about 442.6 and 437.4 Hz, with the square an octave
        // below the note on both sides.
        a += f * 1.006f / kRate;
        a -= std::floor(a);
        b += f * 0.994f / kRate;
        b -= std::floor(b);
        c += f * 0.5f / kRate;
        c -= std::floor(c);
        const float square = square_blep(c, f * 0.5f / kRate) * 0.25f;
        const float env = amp.at(t, held) * velocity * 0.5f;
        bus.add_sides(at + i, filterLeft.low(saw_blep(a, f / kRate) * 0.55f + square) * env,
                filterRight.low(saw_blep(b, f / kRate) * 0.55f + square) * env);
    }
}

void pluck(Bus& bus, int64_t at, int64_t length, int note, float velocity, float cutoff, float pan)
{
    // This envelope only sets how many samples are computed; the level comes from env in the loop.
    const Adsr amp{0.002f, 0.2f, 0.0f, 0.05f};
    const float held = length / kRate;
    const int64_t n = seconds(amp.length(held) + 0.05f);
    const float freq = midi_hz(float(note));
    Svf filter;
    float a = 0, b = 0.5f;
    for (int64_t i = 0; i < n; ++i) {
        const float t = i / kRate;
        // The cutoff argument is the sweep above 300 Hz: 3000 starts at 3300 Hz and is near 1400
        // Hz after 0.07 s.
        if (i % 16 == 0) filter.set(300.0f + cutoff * std::exp(-t / 0.07f), 0.5f);
        a += freq / kRate;
        a -= std::floor(a);
        b += freq * 2.003f / kRate;
        b -= std::floor(b);
        const float raw = square_blep(a, freq / kRate) * 0.5f + saw_blep(b, freq * 2.003f / kRate) * 0.3f;
        // Past the held time a second decay of 20 ms joins in; it starts at 1, so the level does
        // not jump at the release.
        const float env = std::exp(-t / 0.18f) * std::fmin(1.0f, t / 0.002f) * (t < held ? 1.0f : std::exp(-(t - held) / 0.02f));
        bus.add(at + i, filter.low(raw) * env * velocity * 0.35f, pan);
    }
}
