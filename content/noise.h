#pragma once

#include <cmath>
#include <cstdint>

// Deterministic pseudo-randomness for the generators: every picture, model
// and sound is a pure function of these fixed seeds, so every build writes
// the same bytes.

// A 32-bit integer hash (a few multiply-xorshift rounds).
inline uint32_t hash32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

inline float hash_unit(int x, int y, uint32_t seed)
{
    return float(hash32(uint32_t(x) * 0x9E3779B1U ^ hash32(uint32_t(y) + seed * 0x85EBCA77U)) >> 8) / 16777216.0f;
}

// Value noise on the integer lattice, smoothly interpolated, in [0, 1].
// With period > 0 the lattice wraps, so the noise tiles every period units.
inline float value_noise(float x, float y, uint32_t seed, int period = 0)
{
    const float fx = std::floor(x), fy = std::floor(y);
    int x0 = int(fx), y0 = int(fy), x1 = x0 + 1, y1 = y0 + 1;
    if (period > 0) {
        auto wrap = [period](int v) { return ((v % period) + period) % period; };
        x0 = wrap(x0), x1 = wrap(x1), y0 = wrap(y0), y1 = wrap(y1);
    }
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = hash_unit(x0, y0, seed), b = hash_unit(x1, y0, seed);
    const float c = hash_unit(x0, y1, seed), d = hash_unit(x1, y1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal sum of octaves of value noise, in [0, 1].
inline float fbm(float x, float y, uint32_t seed, int octaves, int period = 0)
{
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += value_noise(x, y, seed + uint32_t(i) * 101U, period) * amplitude;
        total += amplitude;
        x *= 2, y *= 2, amplitude *= 0.5f;
        if (period > 0) period *= 2;
    }
    return sum / total;
}

// A small generator for sequences (xorshift32), seeded explicitly.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed ? seed : 0x2545F491U) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float unit() { return float(next() >> 8) / 16777216.0f; }     // [0, 1)
    float signed_unit() { return unit() * 2.0f - 1.0f; }          // [-1, 1)
};

inline float smoothstep(float e0, float e1, float x)
{
    float t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}
