#pragma once

#include <string>
#include <vector>

#include "authoring/script_editor.h"
#include "authoring/timeline_strip.h"

class RenderDevice;
struct DemoState;
struct Texture;

// What qel --dev shows of the row selected for editing: lines for the
// overlay (its file line, kind, times in ms and musical time, texture and
// parameters, and the latest change or refusal), an outline of its
// rectangle on the picture and of its bar on the strip.

std::vector<std::string> selection_lines(const ScriptEditor& editor, const DemoState& demo);

// Draws the outlines with the overlay's font texture (its solid cell), then
// puts every device state back as it was.
void draw_selection(RenderDevice& device, Texture* font, const DemoState& demo, const StripLayout& layout,
                    const TimelineView& view, const ScriptEditor& editor);
