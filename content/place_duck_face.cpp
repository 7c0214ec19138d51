// Lays the duck's face over it: for every display frame of every duckfield
// row of the script, the orange bill and the pupil of each eye that the
// camera sees, as putpic rows at the places the duck field's own arithmetic
// gives them (the swelling, the turn, the camera). The duck field draws one
// reflection-mapped texture over the whole duck, so its bill and its eyes
// can only be coloured from above.
//
//   place-duck-face SCRIPT DUCK.qel3d             rewrites the face rows of SCRIPT
//   place-duck-face --check SCRIPT DUCK.qel3d     exit 1 if they are out of date
//   place-duck-face --paint DIR SCRIPT DUCK.qel3d paints the bills the rows name into DIR
//
// The rows stand between the line "# --- the duck's face" and the line
// "# --- accents" (added before the accents when missing), so that they are
// drawn over the duck and under the accents and the last fade. The bill is
// painted for phases kBillPhaseStep apart (bill_NNN.png), each shown for
// the frames nearest it; the build paints the same ones into the archive.

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "duck_bill.h"
#include "duck_pose.h"
#include "duck_pupils.h"
#include "effects/duckfield.h"
#include "models/model_file.h"
#include "script/timeline.h"

namespace {

const char* const kFaceMarker = "# --- the duck's face";
const char* const kAccentsMarker = "# --- accents";
// The display's frame: rows are laid per 60th of a second.
constexpr double kFrameMs = 1000.0 / 60.0;
// How far apart in phase the bill is painted: the duck turns by about a
// hundredth of a radian and its ripples move by less than a pixel between
// two paintings.
constexpr float kBillPhaseStep = 0.002f;

struct DuckRow {
    int32_t start = 0, end = 0;
    float floatParam = 0;
    int32_t intParam = 0;
};

std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<DuckRow> duck_rows(const std::string& script)
{
    std::vector<DuckRow> rows;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        char kind[64], texture[256];
        DuckRow row;
        if (std::sscanf(line.c_str(), "effect %63s %d %d %255s %f %d", kind, &row.start, &row.end, texture,
                        &row.floatParam, &row.intParam) == 6 &&
            strcasecmp(kind, "duckfield") == 0 && row.end > row.start) {
            rows.push_back(row);
        }
    }
    return rows;
}

// One display frame of a duck row, from its start time: the frames shown
// until the next one starts see the picture of the middle one, at phase s.
struct Frame {
    int32_t from = 0;
    float s = 0;
};

std::vector<Frame> frames_of(const DuckRow& row)
{
    EffectEntry entry{};
    entry.start = row.start;
    entry.end = row.end;
    std::vector<Frame> frames;
    for (int frame = 0;; ++frame) {
        const int32_t from = row.start + static_cast<int32_t>(std::lround(frame * kFrameMs));
        if (from >= row.end) break;
        const int32_t to = std::min(row.end, row.start + static_cast<int32_t>(std::lround((frame + 1) * kFrameMs)));
        const float progress = effect_progress(entry, from + (to - from + 1) / 2);
        frames.push_back({from, row.floatParam * progress + static_cast<float>(row.intParam)});
    }
    return frames;
}

// The phases the bill is painted for, the same for every row with the same
// parameters: intParam and steps of kBillPhaseStep towards where it runs.
float bill_phase(const DuckRow& row, int step)
{
    const float towards = row.floatParam < 0 ? -1.0f : 1.0f;
    return static_cast<float>(row.intParam) + towards * static_cast<float>(step) * kBillPhaseStep;
}

int nearest_bill_step(const DuckRow& row, float s)
{
    const int last = static_cast<int>(std::ceil(std::fabs(row.floatParam) / kBillPhaseStep));
    const float along = (s - static_cast<float>(row.intParam)) * (row.floatParam < 0 ? -1.0f : 1.0f);
    return std::clamp(static_cast<int>(std::lround(along / kBillPhaseStep)), 0, last);
}

// Every bill of the script's duck rows, painted once per phase, numbered in
// the order the rows first need them.
struct Bills {
    std::vector<BillPicture> pictures;
    std::map<float, size_t> byPhase;
};

Bills paint_bills(Model& duck, const std::vector<DuckRow>& rows)
{
    Bills bills;
    const std::vector<bool> onBill = bill_vertices(duck);
    PosedDuck posed;
    for (const DuckRow& row : rows) {
        const int last = nearest_bill_step(row, row.floatParam + static_cast<float>(row.intParam));
        for (int step = 0; step <= last; ++step) {
            const float s = bill_phase(row, step);
            if (bills.byPhase.count(s)) continue;
            pose_duck(duck, s, posed);
            bills.byPhase[s] = bills.pictures.size();
            bills.pictures.push_back(paint_bill(duck, posed, onBill));
        }
    }
    return bills;
}

std::string bill_name(size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "bill_%03zu.png", index);
    return name;
}

void add_row(std::string& text, int32_t from, int32_t to, const std::string& texture, int x, int y, int w, int h)
{
    char line[160];
    std::snprintf(line, sizeof line, "effect putpic %d %d %s 1.0 0 (%d,%d) w=%d,h=%d\n", from, to, texture.c_str(), x, y,
                  w, h);
    text += line;
}

// Calls row(first, past) for each stretch [first, past) of equal values.
template <typename T, typename RowOf>
void for_each_stretch(const std::vector<T>& values, RowOf row)
{
    for (size_t first = 0, past; first < values.size(); first = past) {
        for (past = first + 1; past < values.size() && values[past] == values[first];) ++past;
        row(first, past);
    }
}

std::string face_rows(Model& duck, const std::vector<DuckRow>& rows, const Bills& bills)
{
    const Eye eyes[2] = {find_eye(duck, 1.0f), find_eye(duck, -1.0f)};
    std::string text;
    PosedDuck posed;
    for (const DuckRow& row : rows) {
        const std::vector<Frame> frames = frames_of(row);
        auto from = [&](size_t frame) { return frame < frames.size() ? frames[frame].from : row.end; };
        // The bill: one row per stretch of frames nearest the same painting.
        std::vector<size_t> bill;
        for (const Frame& frame : frames) bill.push_back(bills.byPhase.at(bill_phase(row, nearest_bill_step(row, frame.s))));
        for_each_stretch(bill, [&](size_t first, size_t past) {
            const BillPicture& p = bills.pictures[bill[first]];
            if (p.seen) add_row(text, from(first), from(past), bill_name(bill[first]), p.x, p.y, p.w, p.h);
        });
        // The pupils: one row per eye and stretch of frames where it stands still.
        std::vector<Pupil> pupils[2];
        for (const Frame& frame : frames) {
            pose_duck(duck, frame.s, posed);
            for (int e = 0; e < 2; ++e) pupils[e].push_back(place_pupil(duck, posed, eyes[e]));
        }
        for (std::vector<Pupil>& eye : pupils) {
            drop_glimpses(eye);
            fade_at_edges(eye);
            for_each_stretch(eye, [&](size_t first, size_t past) {
                const Pupil& p = eye[first];
                if (p.strength > 0) add_row(text, from(first), from(past), kPupilTextures[p.strength], p.x, p.y, p.w, p.h);
            });
        }
    }
    return text;
}

// The script with its face section laid out again.
std::string with_face_rows(const std::string& script, const std::string& rows)
{
    size_t accents = script.find(std::string("\n") + kAccentsMarker);
    accents = accents == std::string::npos ? script.size() : accents + 1;
    const size_t face = script.find(std::string("\n") + kFaceMarker);
    const size_t headEnd = face != std::string::npos && face < accents ? face + 1 : accents;
    std::string head = script.substr(0, headEnd);
    while (head.size() >= 2 && head.compare(head.size() - 2, 2, "\n\n") == 0) head.pop_back();
    if (!head.empty() && head.back() != '\n') head += '\n';
    return head + "\n" + kFaceMarker +
           ": the bill and a pupil over each eye the camera\n"
           "# sees, laid out by place-duck-face (content/place_duck_face.cpp) from the\n"
           "# duckfield rows above and the duck model; run it again after changing either.\n" +
           rows + "\n" + script.substr(accents);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
    const bool paint = argc == 5 && std::strcmp(argv[1], "--paint") == 0;
    if (argc != 3 && !check && !paint) {
        std::fprintf(stderr, "usage: place-duck-face [--check | --paint DIR] SCRIPT DUCK.qel3d\n");
        return 2;
    }
    const std::string scriptPath = argv[argc - 2], duckPath = argv[argc - 1];
    const std::optional<std::string> script = read_file(scriptPath), duckFile = read_file(duckPath);
    if (!script || !duckFile) {
        std::fprintf(stderr, "place-duck-face: cannot read %s\n", script ? duckPath.c_str() : scriptPath.c_str());
        return 1;
    }
    Model duck;
    std::string problem;
    if (!parse_model(reinterpret_cast<const uint8_t*>(duckFile->data()), duckFile->size(), kDuckRules, duck,
                     &problem) ||
        duck.vertexCount == 0) {
        std::fprintf(stderr, "place-duck-face: %s: %s\n", duckPath.c_str(), problem.empty() ? "no vertices" : problem.c_str());
        return 1;
    }
    prepare_duckfield(duck);
    const std::vector<DuckRow> rows = duck_rows(*script);
    const Bills bills = paint_bills(duck, rows);
    if (paint) {
        const std::string dir = std::string(argv[2]) + "/";
        for (size_t i = 0; i < bills.pictures.size(); ++i) {
            if (bills.pictures[i].seen && !write_png(dir + bill_name(i), bills.pictures[i].texture, true)) return 1;
        }
        return 0;
    }
    const std::string result = with_face_rows(*script, face_rows(duck, rows, bills));
    if (check) {
        if (result == *script) return 0;
        std::fprintf(stderr, "place-duck-face: the face rows of %s are out of date; run place-duck-face %s %s\n",
                     scriptPath.c_str(), scriptPath.c_str(), duckPath.c_str());
        return 1;
    }
    std::ofstream out(scriptPath, std::ios::binary);
    out << result;
    if (!out.flush()) {
        std::fprintf(stderr, "place-duck-face: cannot write %s\n", scriptPath.c_str());
        return 1;
    }
    return 0;
}
