#include "song.h"

#include <algorithm>
#include <cmath>

#include "instruments.h"
#include "track.h"

// The track, bar by bar: A minor, the chords A minor, F, C, G (F, G,
// E minor, A minor in the break), at 125 beats a minute.
//
//   bars  0– 7  intro   pads opening up, arpeggio from bar 4, hats, riser
//   bars  8–15  build   kick, off-beat bass, claps from bar 12, snare roll;
//                       held back in level, so that the drop lands
//   bars 16–31  main    everything, the lead's first and second theme
//   bars 32–39  break   no drums, open pads, slow lead; drums build back
//   bars 40–55  finale  a tone up, in B minor (B minor, G, D, A): the
//                       themes again with the lead doubled an octave up,
//                       pads doubled an octave up, snare on the claps,
//                       louder than the main section
//   bars 56–59  outro   back in A minor, drums thin out, a last hit on A
//                       minor rings out

namespace {

using track::kSamplesPerBar;
using track::kSamplesPerStep;

struct Chord {
    int bass;                // bass note
    std::vector<int> voices; // pad voicing
};

const Chord kAm = {33, {57, 60, 64}};
const Chord kF = {29, {57, 60, 65}};
const Chord kC = {36, {55, 60, 64}};
const Chord kG = {31, {55, 59, 62}};
const Chord kEm = {28, {55, 59, 64}};

bool finale(int bar)
{
    return bar >= track::kFinaleBar && bar < track::kOutroBar;
}

// Semitones above A minor: the finale lifts a whole tone.
int key_of(int bar)
{
    return finale(bar) ? 2 : 0;
}

Chord chord_of(int bar)
{
    static const Chord* main[4] = {&kAm, &kF, &kC, &kG};
    static const Chord* breakdown[4] = {&kF, &kG, &kEm, &kAm};
    if (bar >= track::kBreakBar && bar < track::kFinaleBar) return *breakdown[bar % 4];
    if (bar >= track::kBars - 1) return kAm;
    Chord chord = *main[bar % 4];
    chord.bass += key_of(bar);
    for (int& voice : chord.voices) voice += key_of(bar);
    return chord;
}

int64_t at(int bar, int step = 0)
{
    return bar * kSamplesPerBar + step * kSamplesPerStep;
}

// A melody note: start and length in sixteenths within four bars, pitch.
struct Note {
    int step, steps, pitch;
};

const std::vector<Note> kThemeA = {
    {0, 3, 76},  {3, 3, 74},  {6, 2, 72},  {8, 4, 69},  {12, 2, 72}, {14, 2, 74},  // A minor
    {16, 3, 77}, {19, 3, 76}, {22, 2, 72}, {24, 6, 69}, {30, 2, 72},               // F
    {32, 3, 79}, {35, 3, 76}, {38, 2, 72}, {40, 4, 76}, {44, 2, 79}, {46, 2, 81},  // C
    {48, 6, 79}, {54, 2, 74}, {56, 4, 71}, {60, 4, 74}};                           // G
const std::vector<Note> kThemeB = {
    {0, 2, 81},  {2, 2, 79},  {4, 2, 76},  {6, 2, 79},  {8, 3, 81},  {11, 3, 84}, {14, 2, 83},
    {16, 4, 84}, {20, 2, 81}, {22, 2, 77}, {24, 4, 81}, {28, 4, 77},
    {32, 2, 79}, {34, 2, 76}, {36, 2, 72}, {38, 2, 76}, {40, 3, 79}, {43, 3, 84}, {46, 2, 83},
    {48, 6, 83}, {54, 2, 79}, {56, 8, 74}};
const std::vector<Note> kThemeBreak = {
    {0, 12, 72}, {12, 4, 74}, {16, 12, 74}, {28, 4, 71}, {32, 14, 71}, {46, 2, 72}, {48, 16, 69}};

void play_theme(Bus& bus, int firstBar, const std::vector<Note>& theme, int transpose, float velocity, float brightness)
{
    for (const Note& note : theme) {
        lead(bus, at(firstBar) + note.step * kSamplesPerStep, note.steps * kSamplesPerStep - kSamplesPerStep / 4,
             note.pitch + transpose, velocity, brightness);
    }
}

struct Stems {
    Bus drums, bass, pads, lead, arp, fx;
    std::vector<int64_t> kicks;
    explicit Stems(size_t n) : drums(n), bass(n), pads(n), lead(n), arp(n), fx(n) {}
};

void drums_for_bar(Stems& s, int bar)
{
    const bool intro = bar < track::kBuildBar, build = bar >= track::kBuildBar && bar < track::kMainBar;
    const bool breakdown = bar >= track::kBreakBar && bar < track::kFinaleBar;
    const bool outro = bar >= track::kOutroBar;
    const bool full = !intro && !build && !breakdown && !outro;

    if (intro) {
        if (bar >= 4)
            for (int step = 2; step < 16; step += 4) hat(s.drums, at(bar, step), 0.18f + 0.04f * (bar - 4), false);
        return;
    }
    if (breakdown && bar < track::kBreakBar + 4) return;
    if (outro && bar >= track::kBars - 2) {
        if (bar == track::kBars - 2)
            for (int step = 2; step < 16; step += 4) hat(s.drums, at(bar, step), 0.25f, true);
        return;
    }

    // Kick on every beat, except where a fill or the drop's pause takes over.
    for (int beat = 0; beat < 4; ++beat) {
        if (!track::kick_on(bar, beat)) continue;
        kick(s.drums, at(bar, beat * 4), 1.0f);
        s.kicks.push_back(at(bar, beat * 4));
    }
    // Off-beat open hats, sixteenth closed hats with accents.
    for (int step = 2; step < 16; step += 4) hat(s.drums, at(bar, step), full ? 0.45f : 0.36f, true);
    if (full || (build && bar >= 12) || outro) {
        for (int step = 0; step < 16; ++step) {
            if (step % 4 == 2) continue;
            hat(s.drums, at(bar, step), step % 2 == 0 ? 0.3f : 0.18f, false);
        }
    }
    // Claps on two and four.
    if (full || (build && bar >= 12) || (breakdown && bar >= track::kBreakBar + 6) || outro) {
        clap(s.drums, at(bar, 4), 0.8f);
        clap(s.drums, at(bar, 12), 0.8f);
        if (finale(bar)) {
            snare(s.drums, at(bar, 4), 0.55f);
            snare(s.drums, at(bar, 12), 0.55f);
        }
    }
    // Fills: a rising snare roll into each new section, a short one every
    // eighth bar of the main parts.
    const bool sectionEnd = bar == track::kMainBar - 1 || bar == track::kFinaleBar - 1;
    if (sectionEnd) {
        for (int step = 0; step < 14; ++step) snare(s.drums, at(bar, step), 0.25f + 0.6f * step / 14.0f);
        for (int half = 0; half < 8; ++half) snare(s.drums, at(bar, 14) + half * kSamplesPerStep / 4, 0.9f);
    } else if (breakdown && bar >= track::kBreakBar + 4) {
        const int per = bar < track::kBreakBar + 6 ? 4 : 2;
        for (int step = 0; step < 16; step += per) snare(s.drums, at(bar, step), 0.2f + 0.1f * (bar - track::kBreakBar - 4));
    } else if ((full && bar % 8 == 7) || bar == track::kOutroBar - 1) {
        for (int step = 12; step < 16; ++step) snare(s.drums, at(bar, step), 0.5f + 0.1f * (step - 12));
    }
}

void bass_for_bar(Stems& s, int bar)
{
    const Chord chord = chord_of(bar);
    if (bar < track::kBuildBar) return;
    if (bar == track::kBars - 1) {
        bass(s.bass, at(bar), 3 * kSamplesPerBar / 4, chord.bass, 0.9f, 0.6f);
        return;
    }
    if (bar == track::kBars - 2) return;
    const bool build = bar < track::kMainBar;
    const bool breakdown = bar >= track::kBreakBar && bar < track::kFinaleBar;
    if (breakdown && bar < track::kBreakBar + 4) {
        bass(s.bass, at(bar), kSamplesPerBar - kSamplesPerStep, chord.bass, 0.6f, 0.15f);
        return;
    }
    if (build || breakdown) {
        const float open = build ? 0.3f + 0.6f * (bar - track::kBuildBar) / 8.0f : 0.5f;
        for (int step = 2; step < 16; step += 4) bass(s.bass, at(bar, step), kSamplesPerStep * 3 / 2, chord.bass, 0.8f, open);
        return;
    }
    // Rolling sixteenths between the kicks, the last of each beat an octave up.
    for (int step = 0; step < 16; ++step) {
        if (step % 4 == 0) continue;
        const int note = chord.bass + (step % 4 == 3 ? 12 : 0);
        bass(s.bass, at(bar, step), kSamplesPerStep * 3 / 4, note, 0.8f, step % 4 == 2 ? 0.8f : 0.55f);
    }
}

void pads_for_bar(Stems& s, int bar)
{
    float cutoff;
    float velocity = 0.8f;
    if (bar < track::kBuildBar) cutoff = 300.0f * std::pow(8.0f, bar / 8.0f), velocity = 1.2f + 0.05f * bar;
    else if (bar < track::kMainBar) cutoff = 2400.0f + 200.0f * (bar - track::kBuildBar);
    else if (bar < track::kBreakBar) cutoff = 3500.0f;
    else if (bar < track::kFinaleBar) cutoff = 5000.0f, velocity = 1.0f;
    else if (bar < track::kOutroBar) cutoff = 4000.0f;
    else cutoff = 3000.0f * std::pow(0.5f, float(bar - track::kOutroBar)), velocity = 0.8f;
    const bool last = bar == track::kBars - 1;
    // The last chord is held into the tail and released there.
    const int64_t length = last ? kSamplesPerBar + kSamplesPerBar / 4 : kSamplesPerBar;
    const Chord chord = chord_of(bar);
    pad(s.pads, at(bar), length, chord.voices, velocity, last ? 2500.0f : cutoff);
    if (finale(bar)) {
        std::vector<int> high = chord.voices;
        for (int& voice : high) voice += 12;
        pad(s.pads, at(bar), length, high, 0.45f, 6000.0f);
    }
}

void arp_for_bar(Stems& s, int bar)
{
    if (bar < 4 || bar >= track::kBars - 1) return;
    static const int kPattern[16] = {0, 1, 2, 3, 2, 1, 0, 1, 0, 1, 2, 3, 4, 3, 2, 1};
    const std::vector<int> voices = chord_of(bar).voices;
    float cutoff;
    int octave = 12;
    if (bar < track::kBuildBar) cutoff = 500.0f + 400.0f * (bar - 4);
    else if (bar < track::kMainBar) cutoff = 2000.0f + 400.0f * (bar - track::kBuildBar);
    else if (bar < track::kBreakBar) cutoff = 3500.0f;
    else if (bar < track::kFinaleBar) cutoff = 2500.0f;
    else if (bar < track::kOutroBar) cutoff = 4000.0f, octave = 24;
    else cutoff = 3000.0f - 800.0f * (bar - track::kOutroBar);
    for (int step = 0; step < 16; ++step) {
        const int index = kPattern[step];
        const int note = voices[size_t(index % 3)] + octave + 12 * (index / 3);
        const float accent = step % 4 == 0 ? 1.0f : 0.7f;
        pluck(s.arp, at(bar, step), kSamplesPerStep * 3 / 4, note, 0.55f * accent, cutoff, step % 2 ? 0.7f : -0.7f);
    }
}

void lead_parts(Stems& s)
{
    play_theme(s.lead, 16, kThemeA, 0, 0.8f, 0.6f);
    play_theme(s.lead, 20, kThemeA, 0, 0.85f, 0.75f);
    play_theme(s.lead, 24, kThemeB, 0, 0.85f, 0.8f);
    play_theme(s.lead, 28, kThemeB, 0, 0.9f, 0.9f);
    play_theme(s.lead, 32, kThemeBreak, 0, 0.6f, 0.3f);
    play_theme(s.lead, 36, kThemeBreak, 12, 0.55f, 0.5f);
    for (int bar = track::kFinaleBar; bar < track::kOutroBar; bar += 4) {
        const std::vector<Note>& theme = (bar - track::kFinaleBar) % 8 == 0 ? kThemeA : kThemeB;
        play_theme(s.lead, bar, theme, key_of(bar), 0.85f, 0.9f);
        play_theme(s.lead, bar, theme, key_of(bar) + 12, 0.45f, 0.7f);
    }
}

void effects(Stems& s)
{
    crash(s.fx, at(0), 0.5f);
    for (int bar : track::kCrashBars)
        crash(s.fx, at(bar), bar == track::kBuildBar ? 0.6f : 1.0f);
    riser(s.fx, at(6), 2 * kSamplesPerBar, 0.7f);
    riser(s.fx, at(14), 2 * kSamplesPerBar, 0.9f);
    riser(s.fx, at(36), 4 * kSamplesPerBar, 1.0f);
    kick(s.drums, at(track::kBars - 1), 1.0f);
    s.kicks.push_back(at(track::kBars - 1));
}

// How far the kick pushes the bass, pads and arpeggio down (side-chain):
// 1 is untouched.
std::vector<float> pump(const std::vector<int64_t>& kicks, size_t n, float depth)
{
    std::vector<float> gain(n, 1.0f);
    const int64_t span = int64_t(0.3f * track::kSampleRate);
    for (int64_t k : kicks) {
        for (int64_t i = 0; i < span && k + i < int64_t(n); ++i) {
            const float t = float(i) / track::kSampleRate;
            const float g = 1.0f - depth * std::exp(-t / 0.09f) * std::fmin(1.0f, t / 0.003f + 0.3f);
            gain[size_t(k + i)] = std::fmin(gain[size_t(k + i)], g);
        }
    }
    return gain;
}

// The level of each section against the main one, in decibels: the build
// is held back so the drop comes in well above it, the break rests and the
// finale goes above the main section.
float section_db(int bar)
{
    if (bar < track::kBuildBar) return -3.0f;
    if (bar < track::kMainBar) return -3.5f;
    if (bar < track::kBreakBar) return 0.0f;
    if (bar < track::kFinaleBar) return -2.5f;
    if (bar < track::kOutroBar) return 1.5f;
    return -1.0f;
}

// Sets each section's level, gliding over 5 ms so no step clicks, takes
// out everything under 25 Hz, the offset from the lopsided kick and
// saturation included, and widens the mix: the difference of the sides is
// raised, their sum (all a mono listener hears) left as it is.
void master_levels(Bus& mix)
{
    const float kWidth = 1.3f;
    const float glide = 1.0f / (0.005f * track::kSampleRate);
    float gain = std::pow(10.0f, section_db(0) / 20.0f);
    Svf highLeft, highRight;
    highLeft.set(25.0f, 0.3f);
    highRight.set(25.0f, 0.3f);
    for (size_t i = 0; i < mix.size(); ++i) {
        const int bar = std::min(int(int64_t(i) / kSamplesPerBar), track::kBars - 1);
        gain += (std::pow(10.0f, section_db(bar) / 20.0f) - gain) * glide;
        const float left = highLeft.high(mix.left[i] * gain), right = highRight.high(mix.right[i] * gain);
        const float mid = (left + right) * 0.5f, side = (left - right) * 0.5f * kWidth;
        mix.left[i] = mid + side;
        mix.right[i] = mid - side;
    }
}

}  // namespace

std::vector<float> render_track()
{
    const size_t n = size_t(track::kTrackSamples);
    Stems s(n);
    for (int bar = 0; bar < track::kBars; ++bar) {
        drums_for_bar(s, bar);
        bass_for_bar(s, bar);
        pads_for_bar(s, bar);
        arp_for_bar(s, bar);
    }
    lead_parts(s);
    effects(s);

    const std::vector<float> duck = pump(s.kicks, n, 0.65f);
    Bus reverbSend(n), delaySend(n), mix(n);
    for (size_t i = 0; i < n; ++i) {
        const float g = duck[i], arpGain = 0.5f + 0.5f * g;
        for (int side = 0; side < 2; ++side) {
            auto pick = [side, i](const Bus& b) { return side ? b.right[i] : b.left[i]; };
            const float pads = pick(s.pads) * g, arp = pick(s.arp) * arpGain, bassLine = pick(s.bass) * g;
            const float dry = pick(s.drums) * 0.9f + bassLine * 0.85f + pads * 0.5f + pick(s.lead) * 1.3f + arp * 1.3f + pick(s.fx) * 0.5f;
            (side ? mix.right : mix.left)[i] = dry;
            (side ? reverbSend.right : reverbSend.left)[i] = pads * 0.5f + pick(s.lead) * 0.6f + arp * 0.5f + pick(s.fx) * 0.4f + pick(s.drums) * 0.08f;
            (side ? delaySend.right : delaySend.left)[i] = pick(s.lead) * 0.5f + arp * 0.5f;
        }
    }
    // A dotted-eighth echo (three sixteenths) and a large room.
    add_ping_pong(delaySend, mix, 3 * kSamplesPerStep, 0.42f, 0.35f);
    add_reverb(reverbSend, mix, 0.86f, 0.3f, 0.9f);
    master_levels(mix);

    // Master: level to full scale, round the peaks off with a gentle
    // saturation, then leave headroom for the encoder, whose
    // output overshoots sharp noisy peaks (the snare rolls) by up to a decibel.
    float peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    const float drive = 1.2f, pre = peak > 0 ? 1.0f / peak : 1.0f;
    const float norm = 0.82f / std::tanh(drive);
    std::vector<float> out(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // Fade the last 50 ms so the track ends in silence.
        const float fade = std::fmin(1.0f, float(n - i) / (0.05f * track::kSampleRate));
        out[2 * i] = std::tanh(mix.left[i] * pre * drive) * norm * fade;
        out[2 * i + 1] = std::tanh(mix.right[i] * pre * drive) * norm * fade;
    }
    return out;
}
