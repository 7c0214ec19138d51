/*
 * Joins whatever holds at time t into one state line, then adds a second line for marks that are
 * set but not looping. An empty vector means there is nothing to show.
 */
#include "authoring/transport_view.h"

#include "authoring/overlay.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"

std::vector<std::string> transport_state_lines(const DemoState& demo, const Transport& transport, int32_t t)
{
    std::string state;
    auto add = [&](const std::string& part) { state += (state.empty() ? "" : "  ") + part; };
    if (transport.paused) add("paused");
    if (transport.sceneLoop) {
        add("looping " + format_demo_time(transport.loopStart) + "-" + format_demo_time(transport.loopEnd));
    }
    if (transport.speedDivisor > 1) add("speed 1/" + std::to_string(transport.speedDivisor));
    if (t > demo.lastEnd) add("past the last end (" + format_demo_time(demo.lastEnd) + ")");
    std::vector<std::string> lines;
    if (!state.empty()) lines.push_back(state);
    // A negative mark is unset. One set mark is enough for this line: with only the in mark at
    // 5000 ms, the out side prints as --:--.---.
    if (!transport.sceneLoop && (transport.markIn >= 0 || transport.markOut >= 0)) {
        auto mark = [](int32_t ms) { return ms >= 0 ? format_demo_time(ms) : std::string("--:--.---"); };
        lines.push_back("marks in " + mark(transport.markIn) + " out " + mark(transport.markOut) +
                        (marks_make_range(transport) ? " (L loops them)" : " (L loops the rows drawn now)"));
    }
    return lines;
}
