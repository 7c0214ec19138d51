// Lays the duck's pupils over its eyes: for every display frame of every
// duckfield row of the script, the pupil of each eye that the camera sees is
// a putpic row at the place, size and strength the duck field's own
// arithmetic gives it (the swelling, the turn, the camera). The duck field
// draws one reflection-mapped texture over the whole duck, so the eyes can
// only be coloured from above.
//
//   place-duck-eyes SCRIPT DUCK.qel3d           rewrites the eye rows of SCRIPT
//   place-duck-eyes --check SCRIPT DUCK.qel3d   exit 1 if they are out of date
//
// The rows stand between the line "# --- the duck's eyes" and the line
// "# --- accents" (added before the accents when missing), so that they are
// drawn over the duck and under the accents and the last fade.

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/model.h"
#include "effects/duckfield.h"
#include "math/matrix4.h"
#include "models.h"
#include "models/model_file.h"
#include "script/timeline.h"

namespace {

const char* const kEyeMarker = "# --- the duck's eyes";
const char* const kAccentsMarker = "# --- accents";
// The display's frame: rows are laid per 60th of a second.
constexpr double kFrameMs = 1000.0 / 60.0;
// The pupil's radius, as a fraction of the eye dome's.
constexpr float kPupilShare = 0.55f;
// How squarely the eye must face the camera (cosine between its normal and
// the line of sight) to be drawn, and the strengths of the fade from there.
constexpr float kFacingStart = 0.3f;
constexpr float kFacingFull = 0.55f;
// How far the surface seen at the pupil's rim may lie in front of the
// pupil's plane or behind it, in scene units: the dome curves away under
// the rim, and the ripples raise and lower the surface about the eye.
constexpr float kRimSlackInFront = 6.0f;
constexpr float kRimSlackBehind = 8.0f;

struct DuckRow {
    int32_t start = 0, end = 0;
    float floatParam = 0;
    int32_t intParam = 0;
};

struct Eye {
    uint32_t vertex = 0;  // the duck vertex at the pupil's centre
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

// The vertex of the duck nearest to the outermost point of the eye on the
// side of sign (+1 or -1 along x): a duck looks out sideways.
Eye find_eye(const Model& duck, float sign)
{
    const Vec3 centre{sign * kDuckEyeCentre.x, kDuckEyeCentre.y, kDuckEyeCentre.z};
    const Vec3 apex = (centre + Vec3{sign * kDuckEyeRadius, 0, 0}) * kDuckScale;
    Eye eye;
    float best = INFINITY;
    for (uint32_t k = 0; k < duck.vertexCount; ++k) {
        const ModelVertex& v = duck.vertices[k];
        const Vec3 d = Vec3{v.x, v.y, v.z} - apex;
        if (dot(d, d) < best) {
            best = dot(d, d);
            eye.vertex = k;
        }
    }
    return eye;
}

Vector3 position(const ModelVertex& v) { return {v.x, v.y, v.z}; }

// How far along the ray from the camera (the origin of camera space)
// through p the first triangle of the posed duck lies, in units of |p|;
// infinity when the ray misses the duck.
float first_hit(const std::vector<Vector3>& camera, const std::vector<uint32_t>& indices, Vector3 p)
{
    float nearest = INFINITY;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Vector3 a = camera[indices[t]], b = camera[indices[t + 1]], c = camera[indices[t + 2]];
        const Vector3 e1 = b.subtract(a), e2 = c.subtract(a);
        const Vector3 q = Vector3::cross(p, e2);
        const float det = Vector3::dot(e1, q);
        if (std::fabs(det) < 1e-12f) continue;
        const Vector3 fromA = a.scaled(-1.0f);
        const float u = Vector3::dot(fromA, q) / det;
        if (u < 0 || u > 1) continue;
        const Vector3 r = Vector3::cross(fromA, e1);
        const float v = Vector3::dot(p, r) / det;
        if (v < 0 || u + v > 1) continue;
        const float along = Vector3::dot(e2, r) / det;
        if (along > 0) nearest = std::fmin(nearest, along);
    }
    return nearest;
}

// Whether the camera sees the duck's surface at p, give or take the slack.
bool surface_seen_at(const std::vector<Vector3>& camera, const std::vector<uint32_t>& indices, Vector3 p)
{
    const float distance = p.length();
    const float behind = first_hit(camera, indices, p) * distance - distance;
    return behind >= -kRimSlackInFront && behind <= kRimSlackBehind;
}

// The picture position of a camera-space point, in pixels of the 640 × 480
// picture with pixel centres on whole numbers.
bool project(const Matrix4& projection, Vector3 p, float& x, float& y)
{
    const float* m = projection.m;
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (w <= 1.0f) return false;
    x = (p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]) / w * 320.0f + 320.0f;
    y = 240.0f - (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]) / w * 240.0f;
    return true;
}

// Where and how strongly a pupil is drawn in one frame.
struct Pupil {
    int strength = 0;  // 0 not drawn, else 1 to 3 of kStrengthTextures
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Pupil&) const = default;
};
const char* const kStrengthTextures[4] = {"", "pupil_33.png", "pupil_67.png", "pupil.png"};

// The pupil of one eye at phase s, the duck posed for s.
Pupil place_pupil(const Model& duck, const std::vector<Vector3>& camera, const Matrix4& worldView,
                  const Matrix4& projection, const Eye& eye)
{
    Pupil pupil;
    const ModelVertex& rest = duck.vertices[eye.vertex];
    const Vector3 centre = camera[eye.vertex];
    // The rest normal, turned with the duck (the world and the view only turn).
    const Vector3 origin = worldView.transformPoint({0, 0, 0});
    const Vector3 normal = worldView.transformPoint({rest.nx, rest.ny, rest.nz}).subtract(origin).normalized();
    const float facing = -Vector3::dot(normal, centre.normalized());
    if (facing < kFacingStart) return pupil;

    // The pupil is a disc on the eye's tangent plane: its outline in the
    // picture gives the rectangle. The camera must see the eye's own surface
    // at its centre and, give or take the ripples, at four points of its rim,
    // so that no pupil shows through the head or hangs over its outline.
    const Vector3 side = Vector3::cross(normal, std::fabs(normal.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0})
                             .normalized();
    const Vector3 up = Vector3::cross(normal, side);
    const float radius = kPupilShare * kDuckEyeRadius * kDuckScale;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (int i = 0; i < 16; ++i) {
        const float angle = static_cast<float>(i) * 6.2831853f / 16.0f;
        const Vector3 rim = centre.add(side.scaled(radius * std::cos(angle))).add(up.scaled(radius * std::sin(angle)));
        float x, y;
        if (!project(projection, rim, x, y)) return pupil;
        left = std::fmin(left, x), right = std::fmax(right, x);
        top = std::fmin(top, y), bottom = std::fmax(bottom, y);
        if (i % 4 == 0 && !surface_seen_at(camera, duck.indices, rim)) return pupil;
    }
    if (first_hit(camera, duck.indices, centre) * centre.length() < centre.length() - 0.3f) return pupil;

    // putpic covers the pixels whose centres lie in [x, x + 2·(w / 2)).
    const int halfW = static_cast<int>(std::lround((right - left) / 2.0f));
    const int halfH = static_cast<int>(std::lround((bottom - top) / 2.0f));
    if (halfW < 1 || halfH < 1) return pupil;
    pupil.w = 2 * halfW;
    pupil.h = 2 * halfH;
    pupil.x = static_cast<int>(std::lround((left + right) / 2.0f + 0.5f)) - halfW;
    pupil.y = static_cast<int>(std::lround((top + bottom) / 2.0f + 0.5f)) - halfH;
    const float strength = (facing - kFacingStart) / (kFacingFull - kFacingStart);
    pupil.strength = strength >= 1.0f ? 3 : strength >= 0.5f ? 2 : 1;
    return pupil;
}

// A pupil seen for less than a fifth of a second, within a row, would only
// blink on and off: it is left out.
void drop_glimpses(std::vector<Pupil>& frames)
{
    constexpr size_t kShortestSight = 12;
    for (size_t i = 0, j; i < frames.size(); i = j) {
        for (j = i + 1; j < frames.size() && (frames[j].strength == 0) == (frames[i].strength == 0);) ++j;
        const bool withinRow = i > 0 && j < frames.size();
        if (frames[i].strength != 0 && withinRow && j - i < kShortestSight) {
            for (size_t k = i; k < j; ++k) frames[k] = Pupil{};
        }
    }
}

// A pupil that comes into sight or goes out of it fades over two frames.
void fade_at_edges(std::vector<Pupil>& frames)
{
    std::vector<int> sinceHidden(frames.size()), untilHidden(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        sinceHidden[i] = frames[i].strength == 0 ? 0 : (i > 0 ? sinceHidden[i - 1] : 0) + 1;
    }
    for (size_t i = frames.size(); i-- > 0;) {
        untilHidden[i] = frames[i].strength == 0 ? 0 : (i + 1 < frames.size() ? untilHidden[i + 1] : 0) + 1;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        // The row's own first and last frames join the rows before and after.
        const int since = i + 1 == size_t(sinceHidden[i]) ? 3 : sinceHidden[i];
        const int until = size_t(untilHidden[i]) == frames.size() - i ? 3 : untilHidden[i];
        frames[i].strength = std::min({frames[i].strength, since, until});
    }
}

std::string eye_rows(Model& duck, const std::vector<DuckRow>& rows)
{
    const Eye eyes[2] = {find_eye(duck, 1.0f), find_eye(duck, -1.0f)};
    std::string text;
    std::vector<Vector3> camera(duck.vertexCount);
    for (const DuckRow& row : rows) {
        EffectEntry entry{};
        entry.start = row.start;
        entry.end = row.end;
        std::vector<int32_t> starts;
        std::vector<Pupil> frames[2];
        for (int frame = 0;; ++frame) {
            const int32_t from = row.start + static_cast<int32_t>(std::lround(frame * kFrameMs));
            if (from >= row.end) break;
            const int32_t to = std::min(row.end, row.start + static_cast<int32_t>(std::lround((frame + 1) * kFrameMs)));
            // The frames shown in (from, to] see the pupil of the middle one.
            const float progress = effect_progress(entry, from + (to - from + 1) / 2);
            const float s = row.floatParam * progress + static_cast<float>(row.intParam);
            duckfield_deform(duck, s);
            Matrix4 projection, view, world;
            duckfield_transforms(s, projection, view, world);
            const Matrix4 worldView = world.multiply(view);
            for (uint32_t k = 0; k < duck.vertexCount; ++k) {
                camera[k] = worldView.transformPoint(position(duck.posedVertices[k]));
            }
            starts.push_back(from);
            for (int e = 0; e < 2; ++e) frames[e].push_back(place_pupil(duck, camera, worldView, projection, eyes[e]));
        }
        starts.push_back(row.end);
        // One row per eye and stretch of frames where its pupil stands still.
        for (std::vector<Pupil>& pupils : frames) {
            drop_glimpses(pupils);
            fade_at_edges(pupils);
            for (size_t i = 0, j; i < pupils.size(); i = j) {
                for (j = i + 1; j < pupils.size() && pupils[j] == pupils[i];) ++j;
                const Pupil& p = pupils[i];
                if (p.strength == 0) continue;
                char line[160];
                std::snprintf(line, sizeof line, "effect putpic %d %d %s 1.0 0 (%d,%d) w=%d,h=%d\n", starts[i],
                              starts[j], kStrengthTextures[p.strength], p.x, p.y, p.w, p.h);
                text += line;
            }
        }
    }
    return text;
}

// The script with its eye section laid out again.
std::string with_eye_rows(const std::string& script, const std::string& rows)
{
    size_t accents = script.find(std::string("\n") + kAccentsMarker);
    accents = accents == std::string::npos ? script.size() : accents + 1;
    const size_t eyes = script.find(std::string("\n") + kEyeMarker);
    const size_t headEnd = eyes != std::string::npos && eyes < accents ? eyes + 1 : accents;
    std::string head = script.substr(0, headEnd);
    while (head.size() >= 2 && head.compare(head.size() - 2, 2, "\n\n") == 0) head.pop_back();
    if (!head.empty() && head.back() != '\n') head += '\n';
    return head + "\n" + kEyeMarker +
           ": a pupil over each eye the camera sees, laid out by\n"
           "# place-duck-eyes (content/place_duck_eyes.cpp) from the duckfield rows\n"
           "# above and the duck model; run it again after changing either.\n" +
           rows + "\n" + script.substr(accents);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 3 && !check) {
        std::fprintf(stderr, "usage: place-duck-eyes [--check] SCRIPT DUCK.qel3d\n");
        return 2;
    }
    const std::string scriptPath = argv[argc - 2], duckPath = argv[argc - 1];
    const std::optional<std::string> script = read_file(scriptPath), duckFile = read_file(duckPath);
    if (!script || !duckFile) {
        std::fprintf(stderr, "place-duck-eyes: cannot read %s\n", script ? duckPath.c_str() : scriptPath.c_str());
        return 1;
    }
    Model duck;
    std::string problem;
    if (!parse_model(reinterpret_cast<const uint8_t*>(duckFile->data()), duckFile->size(), kDuckRules, duck,
                     &problem) ||
        duck.vertexCount == 0) {
        std::fprintf(stderr, "place-duck-eyes: %s: %s\n", duckPath.c_str(), problem.empty() ? "no vertices" : problem.c_str());
        return 1;
    }
    prepare_duckfield(duck);
    const std::string result = with_eye_rows(*script, eye_rows(duck, duck_rows(*script)));
    if (check) {
        if (result == *script) return 0;
        std::fprintf(stderr, "place-duck-eyes: the eye rows of %s are out of date; run place-duck-eyes %s %s\n",
                     scriptPath.c_str(), scriptPath.c_str(), duckPath.c_str());
        return 1;
    }
    std::ofstream out(scriptPath, std::ios::binary);
    out << result;
    if (!out.flush()) {
        std::fprintf(stderr, "place-duck-eyes: cannot write %s\n", scriptPath.c_str());
        return 1;
    }
    return 0;
}
