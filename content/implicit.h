#pragma once

#include <functional>

#include "mesh.h"

// A solid described by a field: negative inside, positive outside, roughly
// the distance to the surface near it.
using Field = std::function<float(Vec3)>;

// The closed surface where the field crosses zero inside the box [lo, hi],
// sampled every step units. The box is cut into cubes and each cube into six
// tetrahedra along its main diagonal, which neighbouring cubes share, so the
// surface has no cracks. Vertices are then pulled onto the true surface and
// get the field's normalised gradient as their normal.
Mesh polygonize(const Field& field, Vec3 lo, Vec3 hi, float step);

// The same closed surface with fewer, better shaped triangles: marching
// tetrahedra leave clusters of vertices a small fraction of a cell apart,
// and every edge shorter than `shortest` is merged into one vertex on the
// surface (step is the polygonising step), as long as the surface stays
// closed, unpinched and unfolded.
Mesh merge_short_edges(const Mesh& mesh, const Field& field, float shortest, float step);

// Signed-distance building blocks.
float sphere(Vec3 p, Vec3 centre, float radius);
float ellipsoid(Vec3 p, Vec3 centre, Vec3 radii);
float capsule(Vec3 p, Vec3 a, Vec3 b, float radius);
// Union and intersection with a rounded seam k units wide.
float smooth_union(float a, float b, float k);
float smooth_intersection(float a, float b, float k);
