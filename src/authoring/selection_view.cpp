/*
 * Shows the selection: selection_lines gives the words about the selected row, the open prompt and
 * the latest message, and draw_selection outlines the row's rectangle, its bar on the strip and
 * the place a drag would put it. Both read the editor and the tables without changing them, and
 * use the row index only after row_known has found it within the effects. During a drag they take
 * the new times from the editor, since the tables keep the old ones until the script is reloaded.
 */
#include "authoring/selection_view.h"

#include <algorithm>
#include <cstdio>

#include "demo/demo_state.h"
#include "render/device.h"
#include "render/device_state.h"
#include "script/effect_line_edit.h"
#include "script/script.h"
#include "script/tempo.h"

namespace {

constexpr uint32_t kOutlineColour = 0xFFFFFF40u;  // yellow, as the marks
constexpr uint32_t kDragColour = 0xFFFFFFFFu;

struct Box {
    float left, top, right, bottom;
    uint32_t colour;
};

// Four thin quads around the box, inside it.
void add_outline(std::vector<ModelVertex>& out, const Box& b, float thickness, float u, float v)
{
    // Two triangles of six vertices in all, each with the same u and v, so that the whole quad
    // takes its colour from one solid spot of the font texture.
    auto quad = [&](float l, float t, float r, float bottom) {
        auto vertex = [&](float x, float y) { return ModelVertex{x, y, 0, 0, 0, 0, b.colour, u, v, 0, 0}; };
        const ModelVertex p = vertex(l, t), q = vertex(r, t), s = vertex(l, bottom), w = vertex(r, bottom);
        out.insert(out.end(), {p, q, s, q, w, s});
    };
    quad(b.left, b.top, b.right, b.top + thickness);
    quad(b.left, b.bottom - thickness, b.right, b.bottom);
    quad(b.left, b.top, b.left + thickness, b.bottom);
    quad(b.right - thickness, b.top, b.right, b.bottom);
}

std::string times_said(const DemoState& demo, int32_t start, int32_t end)
{
    std::string said = std::to_string(start) + "-" + std::to_string(end) + " ms";
    if (demo.tempo.known) {
        said += " (" + format_musical_time(musical_time(demo.tempo, start)) + "-" +
                format_musical_time(musical_time(demo.tempo, end)) + ")";
    }
    return said;
}

// False after an edit until follow_selection has found the row again, and for an index past the
// end of tables that came back shorter. It has to be asked before effects is indexed.
bool row_known(const ScriptEditor& editor, const DemoState& demo)
{
    return editor.line > 0 && editor.row >= 0 && static_cast<size_t>(editor.row) < demo.effects.size();
}

}  // namespace

std::vector<std::string> selection_lines(const ScriptEditor& editor, const DemoState& demo)
{
    std::vector<std::string> lines;
    const std::string at = "script.qel:" + std::to_string(editor.line);
    if (row_known(editor, demo)) {
        const EffectEntry& row = demo.effects[static_cast<size_t>(editor.row)];
        const bool dragging = editor.drag != BarDrag::None;
        const bool slotOk = row.textureSlot >= 0 && static_cast<size_t>(row.textureSlot) < demo.textures.size();
        const char* kind = row.kind == KindNone ? "(none)" : effect_kind_name(row.kind);
        lines.push_back("selected " + at + " row " + std::to_string(editor.row) + " " + kind + " " +
                        times_said(demo, dragging ? editor.dragStart : row.start, dragging ? editor.dragEnd : row.end) +
                        (dragging ? " (dragging)" : ""));
        char rest[96];
        // The size is worked out from the edges: x 100 and right 420 give w=320.
        std::snprintf(rest, sizeof rest, " float %s int %d (%d,%d) w=%d,h=%d", float_word(row.floatParam).c_str(),
                      row.intParam, row.x, row.y, row.right - row.x, row.bottom - row.y);
        lines.push_back(std::string("  ") + (slotOk ? demo.textures[static_cast<size_t>(row.textureSlot)].name : "-") +
                        rest);
    } else if (editor.line > 0) {
        lines.push_back("selected " + at + " (reloading)");
    }
    if (editor.prompt.open) {
        for (std::string& line : prompt_lines(editor.prompt)) lines.push_back(std::move(line));
        // The choice is in the prompt already; a refusal of Enter is not.
        if (editor.said == prompt_choice(editor.prompt)) return lines;
    }
    if (!editor.said.empty()) lines.push_back(editor.said);
    return lines;
}

void draw_selection(RenderDevice& device, Texture* font, const DemoState& demo, const StripLayout& layout,
                    const TimelineView& view, const ScriptEditor& editor)
{
    const DeviceState* shadow = device.shadowState();
    if (!font || !shadow || !row_known(editor, demo)) return;
    // Copied before the states below are set and put back at the end, so that later drawing finds
    // the device as it was.
    const DeviceState saved = *shadow;
    const EffectEntry& row = demo.effects[static_cast<size_t>(editor.row)];
    std::vector<Box> boxes;
    // A row with no width or height gets no outline on the picture, though its bar on the strip
    // still can.
    if (row.right > row.x && row.bottom > row.y) {
        boxes.push_back({static_cast<float>(row.x), static_cast<float>(row.y), static_cast<float>(row.right),
                         static_cast<float>(row.bottom), kOutlineColour});
    }
    StripBarRect bar;
    if (strip_bar_of(layout, demo, static_cast<uint32_t>(editor.row), bar)) {
        boxes.push_back({bar.left - 1, bar.top - 1, bar.right + 1, bar.bottom + 1, kOutlineColour});
    }
    if (editor.drag != BarDrag::None) {
        const int32_t total = timeline_total_ms(demo);
        const StripPlace& place = view.place;
        const float left = std::clamp(strip_x_of(view, total, editor.dragStart), place.left, place.right);
        const float right = std::clamp(strip_x_of(view, total, editor.dragEnd), place.left, place.right);
        // At least 2 pixels wide, so that a short row still shows on a long timeline: left 200 and
        // right 200.5 give a box from 200 to 202.
        boxes.push_back({left, place.top, std::max(right, left + 2), place.bottom, kDragColour});
    }
    float u = 0, v = 0;
    solid_cell_middle(u, v);
    std::vector<ModelVertex> vertices;
    for (const Box& b : boxes) add_outline(vertices, b, b.colour == kDragColour ? 1.0f : 2.0f, u, v);
    if (vertices.empty()) return;
    set_strip_states(device);
    device.setTexture(0, font);
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    // Each box is 4 quads of 6 vertices, so three boxes make 72 vertices and 24 triangles.
    device.drawPrimitiveUP(TriangleList, static_cast<uint32_t>(vertices.size() / 3), vertices.data(),
                           kModelVertexStride);
    device.endScene();
    apply_device_state(device, saved);
}
