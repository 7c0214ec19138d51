/*
 * Turns the demo's state and frame times into lines of text, and lines of text into quads drawn
 * over the picture. overlay_lines yields plain strings. draw_overlay colours and wraps them
 * through shown_lines, builds one panel quad and a quad for each visible character, and draws the
 * two sets in separate passes, since they blend differently. Both sets sample one font texture,
 * which has to come from make_overlay_font_texture because the texture coordinates are computed
 * from kOverlayFont's layout. The device's states are saved before the first change and put back
 * after the last draw.
 */
#include "authoring/overlay.h"

#include <algorithm>
#include <cstdio>

#include "authoring/overlay_font.h"
#include "demo/demo_state.h"
#include "effects/screen_space.h"
#include "render/device.h"
#include "render/device_state.h"
#include "script/script.h"
#include "script/tempo.h"
#include "script/timeline.h"

namespace {

constexpr int64_t kSecondNs = 1000000000;
constexpr float kMargin = PanelPlace{}.left;  // from the picture's corner to the panel
constexpr float kPadding = 6.0f;  // from the panel's edge to the text
constexpr uint32_t kPanelColour = 0xC0000000u;  // black, three quarters opaque
constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr uint32_t kErrorColour = 0xFFFF7060u;
constexpr uint32_t kWarningColour = 0xFFFFD060u;
constexpr size_t kMaxColumns = PanelPlace{}.columns;
constexpr size_t kLeastColumns = 24;  // narrower than this: the usual place

// Where an atlas cell starts, in texture coordinates.
void cell_corner(int32_t cell, float& u, float& v)
{
    // Cells run left to right, then down: the remainder by columns gives the cell's place across,
    // the quotient its row. The products stay whole numbers until the division by the atlas size.
    const OverlayFont& f = kOverlayFont;
    u = static_cast<float>(cell % f.columns * f.cellWidth) / static_cast<float>(f.atlasWidth);
    v = static_cast<float>(cell / f.columns * f.cellHeight) / static_cast<float>(f.atlasHeight);
}

// Two triangles covering the screen rectangle with the texture rectangle
// (u0, v0)–(u1, v1).
void add_quad(std::vector<ModelVertex>& out, float left, float top, float width, float height, float u0, float v0,
              float u1, float v1, uint32_t colour)
{
    auto vertex = [&](float x, float y, float u, float v) {
        return ModelVertex{x, y, 0.0f, 0.0f, 0.0f, 0.0f, colour, u, v, 0.0f, 0.0f};
    };
    const ModelVertex a = vertex(left, top, u0, v0), b = vertex(left + width, top, u1, v0),
                      c = vertex(left, top + height, u0, v1), d = vertex(left + width, top + height, u1, v1);
    // The triangles share the edge from b to c and both run clockwise on the screen. A triangle
    // list has no indices, so b and c are written twice and a quad takes six vertices.
    out.insert(out.end(), {a, b, c, b, d, c});
}

// Each call opens and closes a scene of its own. The early return matters for text made only of
// blanks, which yields no vertices and so nothing to draw.
void draw_triangles(RenderDevice& device, const std::vector<ModelVertex>& vertices)
{
    if (vertices.empty()) return;
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleList, static_cast<uint32_t>(vertices.size() / 3), vertices.data(),
                           kModelVertexStride);
    device.endScene();
}

// One row of the panel after wrapping. The colour travels with it because a continuation row no
// longer starts with the word that decided the colour.
struct ShownLine {
    std::string text;
    uint32_t colour;
};

// The lines as the panel shows them, in their colours: one longer than fits
// goes on over further lines, broken after a blank where there is one.
std::vector<ShownLine> shown_lines(const std::vector<std::string>& lines, size_t columns)
{
    std::vector<ShownLine> shown;
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start, so a line that merely contains
        // "warning" further on stays white.
        const bool warning = line.rfind("warning", 0) == 0 || line.rfind("watch lost", 0) == 0;
        const uint32_t colour = line.rfind("error", 0) == 0 ? kErrorColour : warning ? kWarningColour : kTextColour;
        size_t from = 0;
        // The body runs once even for an empty line, which therefore keeps its blank row on the
        // panel.
        do {
            // columns must be at least 1: with 0 the length would be 0 and from would not move on.
            // draw_overlay sees to that.
            size_t length = std::min(line.size() - from, columns);
            if (from + length < line.size()) {
                // The search starts one character past the fit, so a word that exactly fills the
                // row is kept whole. With 5 columns "hello world" breaks into "hello " and
                // "world", the first row carrying its blank as a sixth character. A word longer
                // than the row has no blank after from and is cut at the column limit.
                const size_t blank = line.rfind(' ', from + length);
                if (blank != std::string::npos && blank > from) length = blank - from + 1;
            }
            shown.push_back({line.substr(from, length), colour});
            from += length;
        } while (from < line.size());
    }
    return shown;
}

}  // namespace

void FrameStats::add(int64_t nowNs)
{
    // Times must come in rising order, as only the front is checked for age. The newest entry
    // stays whatever the gap before it: after a pause of two seconds it stands alone, and both
    // figures read 0 until the next frame.
    frameEndsNs.push_back(nowNs);
    while (frameEndsNs.size() > 1 && frameEndsNs.front() < nowNs - kSecondNs) frameEndsNs.pop_front();
}

int FrameStats::framesPerSecond() const
{
    // Counts the intervals between frame ends, not the ends: 61 ends spread over one second are 60
    // frames.
    return frameEndsNs.empty() ? 0 : static_cast<int>(frameEndsNs.size()) - 1;
}

double FrameStats::meanFrameMs() const
{
    // One end gives no interval, and the division below would be by zero. Ends at 0, 16 and 32 ms
    // give 32 / 2 = 16 ms.
    if (frameEndsNs.size() < 2) return 0.0;
    return static_cast<double>(frameEndsNs.back() - frameEndsNs.front()) / 1e6 /
           static_cast<double>(frameEndsNs.size() - 1);
}

std::string format_demo_time(int32_t ms)
{
    // Widened before the sign is turned, because the negative of INT32_MIN does not fit in 32
    // bits. 83456 becomes 01:23.456 and -500 becomes -00:00.500; minutes are not wrapped into
    // hours, so 6000000 reads 100:00.000.
    const int64_t value = ms < 0 ? -static_cast<int64_t>(ms) : ms;
    char text[32];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld.%03lld", ms < 0 ? "-" : "",
                  static_cast<long long>(value / 60000), static_cast<long long>(value / 1000 % 60),
                  static_cast<long long>(value % 1000));
    return text;
}

std::vector<std::string> overlay_lines(const DemoState& demo, int32_t t, const FrameStats& stats,
                                       const std::string& lastReport, const std::vector<uint32_t>* rowsNow)
{
    std::vector<std::string> lines;
    char text[160];
    std::snprintf(text, sizeof text, "%s  %5.1f ms  %3d fps", format_demo_time(t).c_str(), stats.meanFrameMs(),
                  stats.framesPerSecond());
    lines.push_back(text);
    if (demo.tempo.known) {
        // The line begins with the formatted demo time, so that string's length is where the
        // musical time goes in, ahead of the frame figures.
        lines.back().insert(format_demo_time(t).size(), "  " + format_musical_time(musical_time(demo.tempo, t)));
    }
    // Declared outside the branch because rowsNow may point to it until the function returns.
    std::vector<uint32_t> walked;
    if (!rowsNow) {
        for (size_t i = 0; i < demo.effects.size() && t <= demo.lastEnd; ++i) {
            // The start is exclusive and the end inclusive: a row from 3000 to 9000 is listed at
            // 3001 and at 9000, but not at 3000.
            if (demo.effects[i].start < t && t <= demo.effects[i].end) walked.push_back(static_cast<uint32_t>(i));
        }
        rowsNow = &walked;
    }
    for (const uint32_t i : *rowsNow) {
        // Row numbers handed in get the same limits as walked ones: a number outside the table is
        // passed over, and after lastEnd no row is listed.
        if (i >= demo.effects.size() || t > demo.lastEnd) continue;
        const EffectEntry& row = demo.effects[i];
        const bool slotOk = row.textureSlot >= 0 && static_cast<size_t>(row.textureSlot) < demo.textures.size();
        const char* kind = row.kind == KindNone ? "(none)" : effect_kind_name(row.kind);
        std::string texture = slotOk ? demo.textures[static_cast<size_t>(row.textureSlot)].name : "";
        // Pads short names to 20 characters so the progress figures line up; a longer name is kept
        // whole. It is joined as a string, so the size of text does not limit it.
        texture.resize(std::max<size_t>(texture.size(), 20), ' ');
        std::snprintf(text, sizeof text, "row %-3u %-9s ", static_cast<unsigned>(i), kind);
        std::string line = text + texture;
        std::snprintf(text, sizeof text, " %.3f", static_cast<double>(effect_progress(row, t)));
        lines.push_back(line + text);
    }
    if (!lastReport.empty()) lines.push_back(lastReport);
    return lines;
}

Texture* make_overlay_font_texture(RenderDevice& device)
{
    const OverlayFont& f = kOverlayFont;
    Texture* texture = device.createTexture(static_cast<uint32_t>(f.atlasWidth), static_cast<uint32_t>(f.atlasHeight));
    if (!texture) return nullptr;
    LockedRect locked;
    if (!device.lockRect(texture, &locked)) {
        device.releaseTexture(texture);
        return nullptr;
    }
    // The coverage goes into all three colours: the text is added onto the
    // panel, so the texture needs no alpha.
    for (int32_t y = 0; y < f.atlasHeight; ++y) {
        // The pitch is the distance in bytes between rows and may exceed four bytes per texel
        // times the width, so each row is found from it.
        uint8_t* row = locked.bits + static_cast<ptrdiff_t>(locked.pitch) * y;
        for (int32_t x = 0; x < f.atlasWidth; ++x) {
            const uint8_t c = f.coverage[y * f.atlasWidth + x];
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = c;
            row[4 * x + 3] = 0xFF;
        }
    }
    device.unlockRect(texture);
    return texture;
}

void add_overlay_text(std::vector<ModelVertex>& out, const std::string& text, float left, float top, uint32_t colour)
{
    const OverlayFont& f = kOverlayFont;
    const float atlasWidth = static_cast<float>(f.atlasWidth), atlasHeight = static_cast<float>(f.atlasHeight);
    const float cellWidth = static_cast<float>(f.cellWidth), cellHeight = static_cast<float>(f.cellHeight);
    // Pixel centres lie on whole coordinates, so a quad half a pixel up and
    // to the left puts every texel of a cell on one pixel.
    for (size_t c = 0; c < text.size(); ++c) {
        const int32_t ch = static_cast<unsigned char>(text[c]);
        // The skipped character still takes its column, because x is worked out from the index c
        // and not from a running pen.
        if (ch <= kOverlayFirstChar || ch > kOverlayLastChar) continue;  // blanks and the unprintable
        // Taking penX off puts the pen of the first character, not the edge of its cell, at left.
        const float x = left + static_cast<float>(c * f.advance) - static_cast<float>(f.penX) - 0.5f;
        float u = 0.0f, v = 0.0f;
        cell_corner(ch - kOverlayFirstChar, u, v);
        add_quad(out, x, top - 0.5f, cellWidth, cellHeight, u, v, u + cellWidth / atlasWidth, v + cellHeight / atlasHeight,
                 colour);
    }
}

PanelPlace panel_place_within(float left, float top, float right, float bottom)
{
    const float advance = static_cast<float>(kOverlayFont.advance);
    // Room for text after a margin and a padding on both sides: a seen part from 0 to 640 leaves
    // 640 - 16 - 12 = 612 pixels. A negative left or top counts as 0, since the picture starts
    // there.
    const float across = right - std::max(left, 0.0f) - 2 * kMargin - 2 * kPadding;
    const float down = bottom - std::max(top, 0.0f) - 2 * kMargin;
    if (across < advance * static_cast<float>(kLeastColumns) || down < static_cast<float>(kOverlayFont.cellHeight)) {
        return PanelPlace{};
    }
    PanelPlace place;
    place.left = std::max(left, 0.0f) + kMargin;
    place.top = std::max(top, 0.0f) + kMargin;
    // Rounds down to whole columns. The test above has already ensured that across is positive and
    // holds at least kLeastColumns.
    place.columns = std::min(kMaxColumns, static_cast<size_t>(across / advance));
    return place;
}

void draw_overlay(RenderDevice& device, Texture* font, const std::vector<std::string>& given, const PanelPlace& place)
{
    const DeviceState* shadow = device.shadowState();
    // Without a shadow there would be nothing to restore the effects' states from, so the overlay
    // is left out.
    if (!font || !shadow || given.empty()) return;
    const std::vector<ShownLine> lines = shown_lines(given, std::max<size_t>(place.columns, 1));
    // A copy, taken before the first state is set: the shadow itself would follow the changes made
    // below.
    const DeviceState saved = *shadow;
    const OverlayFont& f = kOverlayFont;

    // The panel fits the longest row actually shown, so short text gets a narrower panel than
    // place.columns allows.
    size_t columns = 0;
    for (const ShownLine& line : lines) columns = std::max(columns, line.text.size());
    const float atlasWidth = static_cast<float>(f.atlasWidth);
    const float atlasHeight = static_cast<float>(f.atlasHeight);
    float u = 0.0f, v = 0.0f;
    std::vector<ModelVertex> panel;
    cell_corner(kOverlaySolidCell, u, v);
    u += 0.5f * static_cast<float>(f.cellWidth) / atlasWidth;  // the middle of the solid cell, everywhere
    v += 0.5f * static_cast<float>(f.cellHeight) / atlasHeight;
    add_quad(panel, place.left, place.top, 2 * kPadding + static_cast<float>(columns * f.advance),
             2 * kPadding + static_cast<float>(lines.size() * f.cellHeight), u, v, u, v, kPanelColour);

    std::vector<ModelVertex> text;
    for (size_t l = 0; l < lines.size(); ++l) {
        add_overlay_text(text, lines[l].text, place.left + kPadding,
                         place.top + kPadding + static_cast<float>(l * f.cellHeight), lines[l].colour);
    }

    // The quads are in picture pixels, so whatever camera the effects left in the three transforms
    // has to be replaced.
    device.setTransform(TransformKind::Projection, pixel_projection());
    device.setTransform(TransformKind::View, Matrix4::identity());
    device.setTransform(TransformKind::World, Matrix4::identity());
    // Without the depth test the overlay covers the picture whatever depths the effects wrote.
    device.setRenderState(RenderState::ZEnable, 0);
    device.setRenderState(RenderState::ZWriteEnable, 0);
    device.setRenderState(RenderState::Lighting, 0);
    device.setRenderState(RenderState::CullMode, CullNone);
    device.setRenderState(RenderState::AlphaBlendEnable, 1);
    device.setTextureStageState(0, TextureStageState::ColorOp, TextureOpModulate);
    // The effects may have left generated or transformed texture coordinates; the atlas needs
    // those of the vertices unchanged.
    device.setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordPassThru);
    device.setTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformDisable);
    device.setTexture(0, font);

    // The panel darkens what is behind it by its vertex alpha...
    device.setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    // With the panel's alpha of 0xC0, 192 of 255, the picture keeps 63/255 of its brightness,
    // about a quarter.
    device.setRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    device.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpSelectArg1);
    device.setTextureStageState(0, TextureStageState::AlphaArg1, TextureArgDiffuse);
    // Has to come before the text, which it would otherwise darken.
    draw_triangles(device, panel);
    // ...and the text's coverage, tinted by its vertex colour, is added on.
    device.setRenderState(RenderState::SrcBlend, BlendOne);
    // A texel without coverage adds zero and leaves the panel as it is.
    device.setRenderState(RenderState::DestBlend, BlendOne);
    draw_triangles(device, text);

    apply_device_state(device, saved);
}
