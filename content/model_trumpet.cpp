#include <cmath>
#include <utility>
#include <vector>

#include "models.h"
#include "shapes.h"

// Built first lying in the plane z = 0, in units: the bell pipe runs along the
// y axis from the back bow at y = −22 to the bell's rim at y = 42; the three
// valve casings stand along x beside it (z = kCasingZ) at y = −5, 0 and 5; the
// lower pipes run in the plane x = −6.5 and the leadpipe at x = −2.4 out to
// the mouthpiece at y ≈ −43. Then it is turned upright (valves along +z).

namespace {

using Profile = std::vector<std::pair<float, float>>;

constexpr float kPi = 3.14159265f;
constexpr float kPipe = 1.1f;  // radius of the tubing
constexpr float kCasingZ = 3.3f;
constexpr float kLowerX = -6.5f;
constexpr float kLeadX = -2.4f;
constexpr float kValveY[3] = {-5.0f, 0.0f, 5.0f};

Mesh bell()
{
    auto outer = [](float y) {
        if (y <= 10) return kPipe;
        return kPipe + 9.0f * std::pow((y - 10) / 32.0f, 3.0f);
    };
    const float wall = 0.35f;
    Profile profile;
    profile.push_back({kPipe - 0.16f, -22.15f});
    profile.push_back({kPipe, -22.0f});
    // The flare turns fastest near the rim: steps even in y follow it there
    // with half the rings that steps crowded towards the narrow end needed.
    const int steps = 24;
    for (int k = 0; k <= steps; ++k) {
        const float y = 10 + 32 * (k / float(steps));
        profile.push_back({outer(y), y});
    }
    // The rolled rim joins the outer wall to the inner one.
    const float rim = outer(42);
    profile.push_back({rim + 0.12f, 42.2f});
    profile.push_back({rim, 42.45f});
    profile.push_back({rim - 0.2f, 42.45f});
    profile.push_back({rim - wall, 42.2f});
    for (int k = steps; k >= 0; --k) {
        const float y = 10 + 32 * (k / float(steps));
        profile.push_back({outer(y) - wall, y});
    }
    profile.push_back({kPipe - wall, -22.0f});
    return revolve(profile, 40);
}

// A valve casing standing along +x at (y, kCasingZ), with its finger button.
Mesh casing(float y)
{
    const Profile profile = {{0, -9.5f},   {1.6f, -9.5f}, {1.95f, -9.3f}, {2.0f, -9.0f}, {2.0f, 2.0f},  {2.2f, 2.25f},
                             {2.25f, 2.6f}, {2.25f, 3.2f}, {2.0f, 3.45f},  {0.7f, 3.55f}, {0.5f, 3.8f},  {0.5f, 6.4f},
                             {1.2f, 6.5f},  {1.65f, 6.7f}, {1.7f, 7.1f},   {1.5f, 7.45f}, {0.9f, 7.55f}, {0, 7.6f}};
    Mesh mesh = revolve(profile, 24);
    // The profile's axis (local y) becomes the x axis.
    place(mesh, {0, y, kCasingZ}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1});
    return mesh;
}

Mesh mouthpiece()
{
    const Profile profile = {{0, -42.4f},   {0.8f, -42.6f},  {1.4f, -43.3f}, {1.65f, -43.55f}, {1.9f, -43.35f},
                             {1.95f, -42.9f}, {1.5f, -41.8f}, {0.95f, -40.6f}, {0.75f, -39.2f}, {0.8f, -37.5f},
                             {1.15f, -36.3f}, {1.15f, -35.0f}, {0, -35.0f}};
    Mesh mesh = revolve(profile, 24);
    place(mesh, {kLeadX, 0, -2.8f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    return mesh;
}

Mesh pipe(const std::vector<Vec3>& controls, float radius = kPipe)
{
    const std::vector<Vec3> path = smooth_path(controls, 1.0f);
    return sweep_tube(path, std::vector<float>(path.size(), radius), 16, 4);
}

std::vector<Vec3> join_points(std::vector<Vec3> a, const std::vector<Vec3>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

Mesh build_trumpet()
{
    Mesh trumpet = bell();
    for (float y : kValveY) append(trumpet, casing(y));
    append(trumpet, mouthpiece());

    // Back bow: from the bell pipe's end round to the lower pipe and on into
    // the first valve.
    const std::vector<Vec3> bow = arc_points({kLowerX / 2, -22.0f, 0}, {0, -22.0f, 0}, {0, -1, 0}, kPi, 11);
    append(trumpet, pipe(join_points(join_points({{0, -20.5f, 0}}, bow),
                                     {{kLowerX, -15, 0}, {kLowerX, -8.5f, 0.8f}, {kLowerX, kValveY[0], kCasingZ}})));

    // Main tuning slide: out of the third valve, forward under the bell
    // pipe, round the front bend and back as the leadpipe to the mouthpiece.
    const std::vector<Vec3> bend =
        arc_points({(kLowerX + kLeadX) / 2, 21.0f, 0}, {kLowerX, 21.0f, 0}, {0, 1, 0}, kPi, 11);
    append(trumpet, pipe(join_points(join_points({{kLowerX, kValveY[2], kCasingZ}, {kLowerX, 10, 0.8f}, {kLowerX, 15, 0}}, bend),
                                     {{kLeadX, 15, 0}, {kLeadX, 7, -1.2f}, {kLeadX, -5, -2.8f}, {kLeadX, -20, -2.8f},
                                      {kLeadX, -36, -2.8f}})));

    // First and third valve slides: small loops out to the side.
    const float slide = 0.8f;
    append(trumpet, pipe({{-8.3f, kValveY[0], kCasingZ}, {-8.3f, kValveY[0], 7.0f}, {-8.3f, kValveY[0] + 1.0f, 8.8f},
                          {-8.3f, kValveY[1] - 1.0f, 8.8f}, {-8.3f, kValveY[1], 7.0f}, {-8.3f, kValveY[1], kCasingZ}},
                         slide));
    append(trumpet, pipe({{-3.6f, kValveY[1], kCasingZ}, {-3.6f, kValveY[1], 8.0f}, {-3.6f, kValveY[1] + 1.0f, 10.0f},
                          {-3.6f, kValveY[2] - 1.0f, 10.0f}, {-3.6f, kValveY[2], 8.0f}, {-3.6f, kValveY[2], kCasingZ}},
                         slide));

    // Upright: the valves point along +z, the slides out along −x.
    place(trumpet, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    // The demo's one light shines across the view, so true normals would
    // leave the half of every tube that faces the camera black. Like a painted
    // highlight, the normals lean part way towards where the light comes from
    // at the middle of the flights the script gives the trumpet (phases 0 to
    // 0.85), so all of the metal carries its reflection.
    lean_normals(trumpet, normalize({-0.81f, 0.59f, 0}), 0.6f);
    return trumpet;
}
