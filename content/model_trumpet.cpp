#include <cmath>
#include <utility>
#include <vector>

#include "models.h"
#include "shapes.h"

// Layout, in units: the bell pipe runs along the y axis (x = 0, z = 0) from
// the back bow at y = −22 to the bell's rim at y = 42; the three valve
// casings stand along x beside it (z = 2.4) at y = −4, 0 and 4; the lower
// pipes run in the plane x = −5.5 and the leadpipe at x = −2 out to the
// mouthpiece at y ≈ −41.

namespace {

using Profile = std::vector<std::pair<float, float>>;

constexpr float kPipe = 0.75f;      // radius of the tubing
constexpr float kCasingZ = 2.4f;

Mesh bell()
{
    auto outer = [](float y) {
        if (y <= 10) return 0.85f;
        return 0.85f + 6.3f * std::pow((y - 10) / 32.0f, 3.2f);
    };
    const float wall = 0.28f;
    Profile profile;
    profile.push_back({0.71f, -22.15f});
    profile.push_back({0.85f, -22.0f});
    const int steps = 40;
    for (int k = 0; k <= steps; ++k) {
        const float y = 10 + 32 * std::pow(k / float(steps), 0.7f);
        profile.push_back({outer(y), y});
    }
    // The rolled rim joins the outer wall to the inner one.
    profile.push_back({7.2f, 42.15f});
    profile.push_back({7.1f, 42.3f});
    profile.push_back({6.95f, 42.3f});
    profile.push_back({6.87f, 42.12f});
    for (int k = steps; k >= 0; --k) {
        const float y = 10 + 32 * std::pow(k / float(steps), 0.7f);
        profile.push_back({outer(y) - wall, y});
    }
    profile.push_back({0.85f - wall, -22.0f});
    return revolve(profile, 36);
}

// A valve casing standing along +x at (y, kCasingZ), with its finger button.
Mesh casing(float y)
{
    const Profile profile = {{0, -8.3f},   {1.2f, -8.3f}, {1.45f, -8.1f}, {1.5f, -7.8f}, {1.5f, 1.8f}, {1.65f, 2.0f},
                             {1.7f, 2.3f}, {1.7f, 2.8f},  {1.5f, 3.0f},   {0.5f, 3.1f},  {0.35f, 3.3f}, {0.35f, 5.6f},
                             {0.9f, 5.7f}, {1.25f, 5.85f}, {1.3f, 6.2f},  {1.15f, 6.5f}, {0.7f, 6.6f},  {0, 6.65f}};
    Mesh mesh = revolve(profile, 20);
    // The profile's axis (local y) becomes the world x axis.
    place(mesh, {0, y, kCasingZ}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1});
    return mesh;
}

Mesh mouthpiece()
{
    const Profile profile = {{0, -40.6f},   {0.6f, -40.8f},  {1.05f, -41.4f}, {1.25f, -41.6f}, {1.45f, -41.45f},
                             {1.5f, -41.1f}, {1.15f, -40.2f}, {0.7f, -39.2f},  {0.55f, -38.0f}, {0.6f, -36.5f},
                             {0.85f, -35.5f}, {0.85f, -34.5f}, {0, -34.5f}};
    Mesh mesh = revolve(profile, 20);
    place(mesh, {-2.0f, 0, -2.2f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    return mesh;
}

Mesh pipe(const std::vector<Vec3>& controls, float radius = kPipe)
{
    const std::vector<Vec3> path = smooth_path(controls, 1.0f);
    return sweep_tube(path, std::vector<float>(path.size(), radius), 12, 3);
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
    for (float y : {-4.0f, 0.0f, 4.0f}) append(trumpet, casing(y));
    append(trumpet, mouthpiece());

    // Back bow: from the bell pipe's end round to the lower pipe and on into
    // the first valve.
    const std::vector<Vec3> bow = arc_points({-2.75f, -22.0f, 0}, {0, -22.0f, 0}, {0, -1, 0}, 3.14159265f, 9);
    append(trumpet, pipe(join_points(join_points({{0, -20.5f, 0}}, bow),
                                     {{-5.5f, -14, 0}, {-5.5f, -7, 0.6f}, {-5.5f, -4, kCasingZ}})));

    // Main tuning slide: out of the third valve, forward under the bell
    // pipe, round the front bend and back as the leadpipe to the mouthpiece.
    const std::vector<Vec3> bend = arc_points({-3.75f, 20.0f, 0}, {-5.5f, 20.0f, 0}, {0, 1, 0}, 3.14159265f, 9);
    append(trumpet, pipe(join_points(join_points({{-5.5f, 4, kCasingZ}, {-5.5f, 9, 0.6f}, {-5.5f, 14, 0}}, bend),
                                     {{-2.0f, 14, 0}, {-2.0f, 6, -1.0f}, {-2.0f, -4, -2.2f}, {-2.0f, -20, -2.2f},
                                      {-2.0f, -36, -2.2f}})));

    // First and third valve slides: small loops out to the side.
    append(trumpet, pipe({{-7.0f, -4, kCasingZ}, {-7.0f, -4, 5.5f}, {-7.0f, -3.2f, 7.0f}, {-7.0f, -0.8f, 7.0f},
                          {-7.0f, 0, 5.5f}, {-7.0f, 0, kCasingZ}},
                         0.6f));
    append(trumpet, pipe({{-3.0f, 0, kCasingZ}, {-3.0f, 0, 6.5f}, {-3.0f, 0.8f, 8.2f}, {-3.0f, 3.2f, 8.2f},
                          {-3.0f, 4, 6.5f}, {-3.0f, 4, kCasingZ}},
                         0.6f));
    return trumpet;
}
