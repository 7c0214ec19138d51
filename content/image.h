#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture being painted: RGBA in floats from 0 to 1, rows from the top.
// Colour is kept unpremultiplied, as the demo blends with source alpha.
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;

    Canvas(int w, int h, Colour fill = {});
    Colour& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    const Colour& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Colour mix(const Colour& a, const Colour& b, float t);
Colour hsv(float hue, float saturation, float value);  // hue in turns

// The picture made smaller, each new pixel the average of the ones it covers.
Canvas shrunk(const Canvas& canvas, int width, int height);

// The same picture at a fraction of its opacity: one step of a fade.
Canvas with_opacity(Canvas canvas, float strength);

// 8-bit conversion, rounding to the nearest level.
uint8_t to_byte(float v);

// Writers; false (with a message on stderr) when the file cannot be written.
// PNGs are written with or without their alpha channel, without time stamps
// or other chunks that would change from one build to the next.
bool write_png(const std::string& path, const Canvas& canvas, bool withAlpha);
bool write_jpeg(const std::string& path, const Canvas& canvas, int quality);
