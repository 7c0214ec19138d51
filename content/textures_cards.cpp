#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "noise.h"
#include "text.h"
#include "textures.h"

namespace {

using Paint = std::function<Colour(int x, int y)>;

// Lays a layer over the canvas where the mask covers it ("over" with
// unpremultiplied colour). Pixels left fully transparent keep the colour of
// whatever layer touched them last, so filtering never pulls in black.
void over(Canvas& canvas, const Mask& mask, const Paint& paint, float opacity = 1.0f)
{
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const float a = mask.at(x, y) * opacity;
            if (a <= 0) continue;
            Colour& dst = canvas.at(x, y);
            const Colour src = paint(x, y);
            const float outA = a + dst.a * (1 - a);
            const float wSrc = a / outA, wDst = dst.a * (1 - a) / outA;
            dst = {src.r * wSrc + dst.r * wDst, src.g * wSrc + dst.g * wDst, src.b * wSrc + dst.b * wDst, outA};
        }
    }
}

Paint solid(Colour c)
{
    return [c](int, int) { return c; };
}

// The polished-metal lettering: sky above a hard horizon, warm ground below.
Paint chrome(int top, int bottom)
{
    return [top, bottom](int, int y) {
        const float t = float(y - top) / float(bottom - top);
        if (t < 0.5f) return mix({0.95f, 0.98f, 1.0f, 1}, {0.35f, 0.55f, 0.95f, 1}, t / 0.5f);
        if (t < 0.56f) return mix({0.1f, 0.05f, 0.2f, 1}, {0.55f, 0.3f, 0.15f, 1}, (t - 0.5f) / 0.06f);
        return mix({0.95f, 0.6f, 0.2f, 1}, {1.0f, 0.95f, 0.7f, 1}, (t - 0.56f) / 0.44f);
    };
}

// The largest size not above maxSize at which the text fits the width.
int fitting_size(const std::string& fontFile, const std::string& text, int maxSize, int width)
{
    for (int size = maxSize; size > 8; size -= 2) {
        Font font(std::string(kFontDir) + fontFile, size);
        if (font.ok() && font.width(text) <= width) return size;
    }
    return 8;
}

// Glow, dark outline and fill of one mask of lettering.
void letter(Canvas& canvas, const Mask& text, const Paint& fill, Colour glow, int outline, int glowRadius)
{
    over(canvas, blur(dilate(text, outline + 2), glowRadius), solid(glow), 0.9f);
    over(canvas, dilate(text, outline), solid({0.03f, 0.02f, 0.08f, 1}));
    over(canvas, text, fill);
}

Canvas transparent(int w, int h, Colour tint)
{
    tint.a = 0;
    return Canvas(w, h, tint);
}

// A dark, rounded, half-transparent panel that keeps text readable over the
// moving scenes behind it.
void panel(Canvas& canvas, int margin, int radius)
{
    Mask mask(canvas.width, canvas.height);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const float qx = std::fmax(0.0f, std::fabs(x + 0.5f - canvas.width / 2.0f) - (canvas.width / 2.0f - margin - radius));
            const float qy = std::fmax(0.0f, std::fabs(y + 0.5f - canvas.height / 2.0f) - (canvas.height / 2.0f - margin - radius));
            mask.at(x, y) = smoothstep(radius + 1.0f, radius - 1.0f, std::sqrt(qx * qx + qy * qy));
        }
    }
    over(canvas, mask, [&](int, int y) { return mix({0.02f, 0.02f, 0.1f, 1}, {0.1f, 0.02f, 0.15f, 1}, float(y) / canvas.height); }, 0.78f);
}

// A card of heading and rows, 512 × 256: laid one texel a pixel, at a size
// that needs no stretching to a power of two, it is drawn sharp and from
// one level.
Canvas text_card(const std::string& heading, const std::vector<std::pair<std::string, std::string>>& rows, Colour accent)
{
    const int width = 512, height = 256;
    Canvas canvas = transparent(width, height, accent);
    panel(canvas, 6, 24);

    const int headingSize = fitting_size("DejaVuSans-Bold.ttf", heading, 46, width - 80);
    Font headingFont(std::string(kFontDir) + "DejaVuSans-Bold.ttf", headingSize);
    Mask headingMask(width, height);
    const int headingBaseline = 56;
    headingFont.draw_centred(headingMask, heading, width / 2, headingBaseline);
    letter(canvas, headingMask, chrome(headingBaseline - headingSize * 3 / 4, headingBaseline), accent, 2, 4);

    Font label(std::string(kFontDir) + "DejaVuSans-Bold.ttf", 22);
    Font body(std::string(kFontDir) + "DejaVuSans.ttf", 22);
    Mask labels(width, height), lines(width, height);
    int baseline = 102;
    for (const auto& [left, right] : rows) {
        if (left.empty()) {
            body.draw_centred(lines, right, width / 2, baseline);
        } else {
            label.draw(labels, left, 176 - label.width(left), baseline);
            body.draw(lines, right, 192, baseline);
        }
        baseline += 31;
    }
    over(canvas, blur(labels, 3), solid(accent), 0.8f);
    over(canvas, labels, solid(accent));
    over(canvas, lines, solid({0.95f, 0.95f, 1.0f, 1}));
    return canvas;
}

}  // namespace

Canvas paint_title_card()
{
    const int width = 512, height = 256;
    const Colour glow = {0.2f, 0.8f, 1.0f, 1};
    Canvas canvas = transparent(width, height, glow);
    const std::string title = "WE RULE";
    const int size = fitting_size("DejaVuSans-Bold.ttf", title, 110, width - 40);
    Font big(std::string(kFontDir) + "DejaVuSans-Bold.ttf", size);
    Mask titleMask(width, height);
    const int baseline = 150;
    big.draw_centred(titleMask, title, width / 2, baseline);
    letter(canvas, titleMask, chrome(baseline - size * 3 / 4, baseline), glow, 4, 8);

    Font small(std::string(kFontDir) + "DejaVuSans.ttf", 28);
    Mask subtitle(width, height);
    small.draw_centred(subtitle, "a  qel  production", width / 2, 206);
    over(canvas, blur(dilate(subtitle, 2), 4), solid({1.0f, 0.3f, 0.8f, 1}), 0.9f);
    over(canvas, subtitle, solid({1, 1, 1, 1}));
    return canvas;
}

Canvas paint_credits_card()
{
    // A strip along the foot of the picture, so the scene above it stays in
    // view: the heading, then the rows in two columns. 512 × 128, laid one
    // texel a pixel as the script draws it.
    const int width = 512, height = 128;
    const Colour accent = kGold;
    Canvas canvas = transparent(width, height, accent);
    panel(canvas, 6, 18);

    Font headingFont(std::string(kFontDir) + "DejaVuSans-Bold.ttf", 28);
    Mask headingMask(width, height);
    const int headingBaseline = 38;
    headingFont.draw_centred(headingMask, "CREDITS", width / 2, headingBaseline);
    letter(canvas, headingMask, chrome(headingBaseline - 21, headingBaseline), accent, 2, 4);

    const std::vector<std::pair<std::string, std::string>> rows[2] = {
        {{"code", "the qel crew"}, {"music", "our own synthesiser"}, {"pictures", "painted by numbers"}},
        {{"models", "duck, trumpet, squid"}, {"video", "one tunnel, rendered"}}};
    Font label(std::string(kFontDir) + "DejaVuSans-Bold.ttf", 15);
    Font body(std::string(kFontDir) + "DejaVuSans.ttf", 15);
    Mask labels(width, height), lines(width, height);
    const int labelRight[2] = {92, 322};
    for (int column = 0; column < 2; ++column) {
        int baseline = 66;
        for (const auto& [left, right] : rows[column]) {
            label.draw(labels, left, labelRight[column] - label.width(left), baseline);
            body.draw(lines, right, labelRight[column] + 9, baseline);
            baseline += 22;
        }
    }
    over(canvas, blur(labels, 3), solid(accent), 0.8f);
    over(canvas, labels, solid(accent));
    over(canvas, lines, solid({0.95f, 0.95f, 1.0f, 1}));
    return canvas;
}

Canvas paint_greetings_card()
{
    return text_card("GREETINGS",
                     {{"", "everyone at the party place"},
                      {"", "all who code at four in the morning"},
                      {"", "the keepers of old machines"},
                      {"", "pixel pushers and chip tuners"},
                      {"", "and you, for watching"}},
                     {1.0f, 0.3f, 0.75f, 1});
}

Canvas paint_end_card()
{
    // 512 × 128, one texel a pixel, like the other cards.
    const int width = 512, height = 128;
    const Colour glow = {1.0f, 0.55f, 0.2f, 1};
    Canvas canvas = transparent(width, height, glow);
    Font big(std::string(kFontDir) + "DejaVuSans-Bold.ttf", 68);
    Mask mask(width, height);
    big.draw_centred(mask, "THE END", width / 2, 66);
    letter(canvas, mask, chrome(66 - 51, 66), glow, 3, 6);
    Font small(std::string(kFontDir) + "DejaVuSans.ttf", 24);
    Mask line(width, height);
    small.draw_centred(line, "thanks for watching", width / 2, 112);
    over(canvas, blur(dilate(line, 2), 3), solid({0.1f, 0.0f, 0.2f, 1}), 0.8f);
    over(canvas, line, solid({1, 1, 1, 1}));
    return canvas;
}
