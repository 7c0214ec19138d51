#pragma once

#include <utility>
#include <vector>

#include "mesh.h"

// A smooth curve through the control points (Catmull-Rom), resampled at
// even steps of about spacing units along its length.
std::vector<Vec3> smooth_path(const std::vector<Vec3>& controls, float spacing);

// Points evenly along the arc about centre from start, turning by angle
// (radians) in the plane spanned by (start − centre) and towards.
std::vector<Vec3> arc_points(Vec3 centre, Vec3 start, Vec3 towards, float angle, int count);

// A tube along the path with the given radius at each point, its two ends
// closed by half-spheres; the frames are carried along the path without
// twisting.
Mesh sweep_tube(const std::vector<Vec3>& path, const std::vector<float>& radius, int sides, int capRings);

// A solid of revolution about the y axis from a profile of (r, y) points.
// A profile that starts and ends on the axis (r = 0) gives a closed solid
// with a pole at each end; any other profile is taken as a closed loop and
// gives a ring-shaped solid (a hollow tube, a bell with a wall).
Mesh revolve(std::vector<std::pair<float, float>> profile, int sides);
