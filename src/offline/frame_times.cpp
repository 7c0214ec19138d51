/*
 * Groups measured frames by the set of rows that drew them and prints their statistics as a table.
 * bench_scene gives each row set an index, which a TimedFrame carries, and the report uses it to
 * gather each scene's times again. The frames must be stored in the order drawn, since the from,
 * to and first columns come from their positions, not from a sort.
 */
#include "offline/frame_times.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "offline/capture_frames.h"

namespace {

// Rows 3 and 7 give "3,7"; an empty set gives "-", so the column is never blank.
std::string row_list(const std::vector<int32_t>& rows)
{
    std::string text;
    for (int32_t row : rows) text += (text.empty() ? "" : ",") + std::to_string(row);
    return text.empty() ? "-" : text;
}

// first: the time of the first of the frames, in the order they were drawn.
void print_line(std::FILE* out, const std::string& name, const std::string& rows, const std::string& from,
                const std::string& to, const std::vector<double>& times)
{
    const double first = times.empty() ? 0 : times.front();
    const TimeSummary s = summarise_times(times);
    std::fprintf(out, "%-34s %-9s %7s %7s %7zu %8.2f %8.2f %8.2f %8.2f %8.2f\n", name.c_str(), rows.c_str(),
                 from.c_str(), to.c_str(), s.count, s.median, s.p95, s.p99, s.max, first);
}

}  // namespace

// The comparison is by order as well as content, so callers must list rows in a consistent order.
// Indices stay valid because scenes are only appended here.
int32_t bench_scene(BenchRun& run, const std::vector<int32_t>& rows)
{
    const auto found = std::find(run.scenes.begin(), run.scenes.end(), rows);
    if (found != run.scenes.end()) return static_cast<int32_t>(found - run.scenes.begin());
    run.scenes.push_back(rows);
    return static_cast<int32_t>(run.scenes.size() - 1);
}

void print_bench_report(std::FILE* out, const DemoState& demo, const BenchRun& run, size_t worstCount)
{
    std::fprintf(out, "%-34s %-9s %7s %7s %7s %8s %8s %8s %8s %8s\n", "scene (frame times in ms)", "rows", "from",
                 "to", "frames", "median", "p95", "p99", "max", "first");
    for (size_t scene = 0; scene < run.scenes.size(); ++scene) {
        std::vector<double> times;
        int32_t from = 0, to = 0;
        for (const TimedFrame& frame : run.frames) {
            if (frame.scene != static_cast<int32_t>(scene)) continue;
            // While times is empty this is the scene's first frame. A scene may come and go, so
            // from and to can span frames of other scenes.
            if (times.empty()) from = frame.t;
            to = frame.t;
            times.push_back(frame.ms);
        }
        print_line(out, scene_name(demo, run.scenes[scene]), row_list(run.scenes[scene]), std::to_string(from),
                   std::to_string(to), times);
    }
    std::vector<double> inOrder;
    for (const TimedFrame& frame : run.frames) inOrder.push_back(frame.ms);
    print_line(out, "all frames", "", "", "", inOrder);
    print_line(out, "empty frame (clear and present)", "", "", "", run.emptyMs);

    // A copy is sorted, as run is const and its order carries meaning. Only the first shown
    // entries end up in order, which spares sorting the whole run.
    std::vector<TimedFrame> worst = run.frames;
    const size_t shown = std::min(worstCount, worst.size());
    std::partial_sort(worst.begin(), worst.begin() + static_cast<ptrdiff_t>(shown), worst.end(),
                      [](const TimedFrame& a, const TimedFrame& b) { return a.ms > b.ms; });
    std::fprintf(out, "\nworst frames:\n");
    for (size_t i = 0; i < shown; ++i) {
        const TimedFrame& frame = worst[i];
        std::fprintf(out, "  %8.2f ms at %7d ms  %s\n", frame.ms, frame.t,
                     scene_name(demo, run.scenes[static_cast<size_t>(frame.scene)]).c_str());
    }
}
