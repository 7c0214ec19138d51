#pragma once

#include <string>
#include <vector>

// Coverage of text and its halo: one float from 0 to 1 per pixel.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<float> value;

    Mask(int w, int h) : width(w), height(h), value(size_t(w) * h, 0.0f) {}
    float at(int x, int y) const { return value[size_t(y) * width + x]; }
    float& at(int x, int y) { return value[size_t(y) * width + x]; }
};

// A TrueType font at one pixel size, rendered with FreeType's anti-aliasing.
class Font {
public:
    Font(const std::string& path, int pixelSize);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool ok() const { return face_ != nullptr; }
    // Advance width of the string in pixels, kerning included.
    int width(const std::string& text) const;
    // Adds the string's coverage to the mask, pen starting at (x, baseline).
    void draw(Mask& mask, const std::string& text, int x, int baseline) const;
    // Draws it centred horizontally on centreX.
    void draw_centred(Mask& mask, const std::string& text, int centreX, int baseline) const;

private:
    void* library_ = nullptr;
    void* face_ = nullptr;
};

// The mask grown by radius pixels (a round brush), for outlines.
Mask dilate(const Mask& mask, int radius);
// The mask softened by three box blurs of the radius, close to a Gaussian.
Mask blur(const Mask& mask, int radius);

// Where the fonts come from; the build checks that this package is present.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
