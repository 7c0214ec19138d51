/*
 * Builds triangle meshes from implicit fields that are negative inside a shape and positive
 * outside. The shape functions and smooth blends give values from which a Field can be composed;
 * polygonize samples a Field on a grid, joins the sign changes into triangles and pulls the
 * vertices onto the surface. merge_short_edges then takes such a mesh and collapses its short
 * edges, placing each merged vertex with the same surface step, so it needs the field the mesh was
 * made from.
 */
#include "implicit.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <unordered_map>

float sphere(Vec3 p, Vec3 centre, float radius)
{
    return length(p - centre) - radius;
}

// An estimate of the distance: k0 - 1 has the right sign, and k0 / k1 scales it to length. With
// radii (2, 1, 1) and p 4 along x from the centre, k0 = 2 and k1 = 1 give 2, which is exact on an
// axis.
float ellipsoid(Vec3 p, Vec3 centre, Vec3 radii)
{
    const Vec3 q = p - centre;
    const Vec3 a = {q.x / radii.x, q.y / radii.y, q.z / radii.z};
    const Vec3 b = {a.x / radii.x, a.y / radii.y, a.z / radii.z};
    const float k0 = length(a), k1 = length(b);
    // At the centre both lengths are 0; the nearest surface lies one smallest radius away.
    if (k1 == 0) return -std::min({radii.x, radii.y, radii.z});
    return k0 * (k0 - 1.0f) / k1;
}

float capsule(Vec3 p, Vec3 a, Vec3 b, float radius)
{
    const Vec3 pa = p - a, ba = b - a;
    // Position of the nearest point along the segment, clamped to its ends, which makes the caps
    // round. The ends must differ, as their squared distance is the divisor.
    const float h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0f, 1.0f);
    return length(pa - ba * h) - radius;
}

float smooth_union(float a, float b, float k)
{
    // k must be positive. Fields k or more apart give h = 0 and a plain minimum; where they are
    // equal the result drops by k / 4, so a = b = 0 with k = 0.4 gives -0.1.
    const float h = std::max(k - std::fabs(a - b), 0.0f) / k;
    return std::min(a, b) - h * h * k * 0.25f;
}

float smooth_intersection(float a, float b, float k)
{
    // Negating a field swaps inside and outside, so the union of the two outsides, negated, is the
    // intersection.
    return -smooth_union(-a, -b, k);
}

namespace {

constexpr float kPi = 3.14159265f;

Vec3 gradient(const Field& field, Vec3 p, float eps)
{
    // Central differences, not divided by 2 * eps: enough for a direction, while the Newton step
    // scales them itself.
    return {field({p.x + eps, p.y, p.z}) - field({p.x - eps, p.y, p.z}),
            field({p.x, p.y + eps, p.z}) - field({p.x, p.y - eps, p.z}),
            field({p.x, p.y, p.z + eps}) - field({p.x, p.y, p.z - eps})};
}

// Pulls p onto the surface along the gradient (a few Newton steps, never
// further than half a cell) and makes it vertex n, with the normal there.
void set_on_surface(Mesh& mesh, size_t n, const Field& field, Vec3 p, float step)
{
    const float eps = step * 0.05f;
    const Vec3 start = p;
    for (int iteration = 0; iteration < 4; ++iteration) {
        const Vec3 g = gradient(field, p, eps) * (0.5f / eps);
        const float g2 = dot(g, g);
        // Where the field is flat there is no direction to follow, and dividing by g2 would throw
        // the point far away.
        if (g2 < 1e-12f) break;
        // Dividing by the squared slope allows for fields that are not true distances: value 0.2
        // at slope 2 moves the point 2 * 0.2 / 4 = 0.1.
        p = p - g * (field(p) / g2);
    }
    const Vec3 moved = p - start;
    if (length(moved) > step * 0.5f) p = start + normalize(moved) * (step * 0.5f);
    mesh.positions[n] = p;
    mesh.normals[n] = normalize(gradient(field, p, eps));
    const float r = std::max(length(p), 1e-6f);
    // Spherical mapping about the origin, whatever the shape's centre: u runs around the y axis
    // and v from 0 at +y to 1 at -y. The point (1, 0, 0) gets (0.5, 0.5).
    mesh.u[n] = std::atan2(p.z, p.x) / (2 * kPi) + 0.5f;
    mesh.v[n] = std::acos(std::clamp(p.y / r, -1.0f, 1.0f)) / kPi;
}

Vec3 face_normal(const std::vector<Vec3>& positions, uint32_t a, uint32_t b, uint32_t c)
{
    // Not normalised: its length is twice the triangle's area, and its direction follows the
    // winding.
    return cross(positions[b] - positions[a], positions[c] - positions[a]);
}

}  // namespace

Mesh polygonize(const Field& field, Vec3 lo, Vec3 hi, float step)
{
    // Counts sample points, one more than cells. A side of 1 with step 0.4 gives 3 cells and 4
    // points, the last at 1.2, past hi.
    const int nx = int(std::ceil((hi.x - lo.x) / step)) + 1;
    const int ny = int(std::ceil((hi.y - lo.y) / step)) + 1;
    const int nz = int(std::ceil((hi.z - lo.z) / step)) + 1;
    // point undoes this numbering: with ny = nz = 10, (2, 3, 4) becomes 234, and the remainders
    // and quotients give back 4, 3 and 2.
    auto index = [&](int i, int j, int k) { return (uint64_t(i) * ny + j) * nz + k; };
    auto point = [&](uint64_t id) {
        const int k = int(id % nz), j = int(id / nz % ny), i = int(id / nz / ny);
        return Vec3{lo.x + i * step, lo.y + j * step, lo.z + k * step};
    };

    // Sample; the rim of the box counts as outside so the surface closes.
    std::vector<float> value(size_t(nx) * ny * nz);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                float f = field(point(index(i, j, k)));
                const bool rim = i == 0 || j == 0 || k == 0 || i == nx - 1 || j == ny - 1 || k == nz - 1;
                if (rim) f = std::max(f, step * 0.5f);
                value[index(i, j, k)] = f;
            }

    Mesh mesh;
    // One vertex per crossed grid edge, shared by the tetrahedra around it, so that triangles join
    // without gaps.
    std::unordered_map<uint64_t, uint32_t> edgeVertex;
    const uint64_t total = uint64_t(nx) * ny * nz;
    auto vertex_on = [&](uint64_t a, uint64_t b) {
        // Ordering the ends gives an edge the same key from either direction; b is below total, so
        // no two edges share a key.
        if (a > b) std::swap(a, b);
        const uint64_t key = a * total + b;
        auto found = edgeVertex.find(key);
        if (found != edgeVertex.end()) return found->second;
        // Kept off the grid points so that no two vertices coincide.
        const float t = std::clamp(value[a] / (value[a] - value[b]), 0.001f, 0.999f);
        // t is where the field crosses zero on a straight line: values -1 and 3 give 0.25. The
        // ends lie on opposite sides, so the divisor is not 0.
        const Vec3 p = point(a) + (point(b) - point(a)) * t;
        // The normal, u and v are set by the last loop, once the vertex has its final place.
        const uint32_t id = mesh.add_vertex(p, {0, 1, 0}, 0, 0);
        edgeVertex.emplace(key, id);
        return id;
    };
    // Adds a triangle facing from the inside corners towards the outside ones.
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
        const Vec3 face = cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
        if (dot(face, outward) < 0) std::swap(b, c);
        mesh.add_triangle(a, b, c);
    };

    // Each row is an order of stepping along x (1), y (2) and z (4) from corner 0 to corner 7: {1,
    // 4, 2} visits 0, 1, 5, 7. The six tetrahedra share that diagonal and fill the cell, and since
    // each cell is cut alike, neighbours agree on the diagonals of their common faces.
    static const int kAxisOrders[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4}, {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
    for (int i = 0; i + 1 < nx; ++i)
        for (int j = 0; j + 1 < ny; ++j)
            for (int k = 0; k + 1 < nz; ++k) {
                uint64_t corner[8];
                for (int c = 0; c < 8; ++c) corner[c] = index(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1));
                for (const auto& order : kAxisOrders) {
                    const uint64_t tet[4] = {corner[0], corner[order[0]], corner[order[0] | order[1]], corner[7]};
                    uint64_t in[4], out[4];
                    int nIn = 0, nOut = 0;
                    // A value of exactly 0 counts as outside.
                    for (uint64_t p : tet) (value[p] < 0 ? in[nIn++] : out[nOut++]) = p;
                    if (nIn == 0 || nOut == 0) continue;
                    Vec3 inCentre, outCentre;
                    for (int n = 0; n < nIn; ++n) inCentre = inCentre + point(in[n]) * (1.0f / nIn);
                    for (int n = 0; n < nOut; ++n) outCentre = outCentre + point(out[n]) * (1.0f / nOut);
                    // A rough direction out of the shape, enough for emit to choose the winding
                    // before any normal exists.
                    const Vec3 outward = outCentre - inCentre;
                    if (nIn == 1) {
                        emit(vertex_on(in[0], out[0]), vertex_on(in[0], out[1]), vertex_on(in[0], out[2]), outward);
                    } else if (nOut == 1) {
                        emit(vertex_on(out[0], in[0]), vertex_on(out[0], in[1]), vertex_on(out[0], in[2]), outward);
                    } else {
                        // Two corners on each side cut a four-sided patch. ac, ad, bd, bc is its
                        // order around the rim, so the two triangles share the diagonal from ac to
                        // bd.
                        const uint32_t ac = vertex_on(in[0], out[0]), ad = vertex_on(in[0], out[1]);
                        const uint32_t bd = vertex_on(in[1], out[1]), bc = vertex_on(in[1], out[0]);
                        emit(ac, ad, bd, outward);
                        emit(ac, bd, bc, outward);
                    }
                }
            }

    for (size_t n = 0; n < mesh.positions.size(); ++n) set_on_surface(mesh, n, field, mesh.positions[n], step);
    return mesh;
}

Mesh merge_short_edges(const Mesh& input, const Field& field, float shortest, float step)
{
    Mesh mesh = input;
    std::vector<std::array<uint32_t, 3>> triangles;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        triangles.push_back({mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]});
    }
    std::vector<bool> triangleAlive(triangles.size(), true), vertexAlive(mesh.vertex_count(), true);
    // Triangles by vertex. Dead ones stay listed, so read this through live_around.
    std::vector<std::vector<uint32_t>> around(mesh.vertex_count());
    for (uint32_t t = 0; t < triangles.size(); ++t) {
        for (uint32_t v : triangles[t]) around[v].push_back(t);
    }
    auto live_around = [&](uint32_t v) {
        std::vector<uint32_t> live;
        for (uint32_t t : around[v]) {
            if (triangleAlive[t]) live.push_back(t);
        }
        return live;
    };
    auto neighbours = [&](uint32_t v) {
        std::vector<uint32_t> result;
        for (uint32_t t : live_around(v)) {
            for (uint32_t w : triangles[t]) {
                if (w != v) result.push_back(w);
            }
        }
        // Sorted without repeats, as set_intersection and the comparison with opposite in merge
        // require.
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    };

    // Tries to merge b into a at the surface point between them; false when
    // that would pinch the surface, fold a triangle over or leave a vertex
    // with fewer than three triangles.
    auto merge = [&](uint32_t a, uint32_t b) {
        std::vector<uint32_t> shared, opposite;
        for (uint32_t t : live_around(a)) {
            const auto& tri = triangles[t];
            if (tri[0] != b && tri[1] != b && tri[2] != b) continue;
            shared.push_back(t);
            for (uint32_t w : tri) {
                if (w != a && w != b) opposite.push_back(w);
            }
        }
        // An inner edge has exactly two triangles; an edge on a border or with more is left alone.
        if (shared.size() != 2) return false;
        // The two vertices may have no neighbours in common but the two
        // across the edge, or the merge would pinch the surface.
        const std::vector<uint32_t> na = neighbours(a), nb = neighbours(b);
        std::vector<uint32_t> common;
        std::set_intersection(na.begin(), na.end(), nb.begin(), nb.end(), std::back_inserter(common));
        std::sort(opposite.begin(), opposite.end());
        if (common != opposite) return false;
        for (uint32_t w : opposite) {
            // Each vertex across the edge loses one triangle, so it needs four to keep three.
            if (live_around(w).size() <= 3) return false;
        }

        // A mesh of one vertex lets set_on_surface work out the new place while the real mesh
        // stays unchanged until all tests pass.
        Mesh trial;
        trial.positions = {mesh.positions[a]};
        trial.normals = {mesh.normals[a]};
        trial.u = {0};
        trial.v = {0};
        set_on_surface(trial, 0, field, (mesh.positions[a] + mesh.positions[b]) * 0.5f, step);
        const Vec3 merged = trial.positions[0];
        std::vector<Vec3> moved = mesh.positions;
        // Both ends move to the new point, so the old indices already describe the shape after the
        // merge.
        moved[a] = merged;
        moved[b] = merged;
        for (uint32_t v : {a, b}) {
            for (uint32_t t : live_around(v)) {
                if (t == shared[0] || t == shared[1]) continue;
                const auto& tri = triangles[t];
                const Vec3 before = face_normal(mesh.positions, tri[0], tri[1], tri[2]);
                const Vec3 after = face_normal(moved, tri[0], tri[1], tri[2]);
                const float la = length(after), lb = length(before);
                // Refuses a triangle that would shrink to almost nothing or turn by more than 60
                // degrees, whose cosine is 0.5.
                if (la < 1e-6f || lb < 1e-9f || dot(before, after) < 0.5f * la * lb) return false;
            }
        }
        // The two shared triangles must die first: otherwise live_around(b) would return them, and
        // renaming b would leave them with a twice.
        for (uint32_t t : shared) triangleAlive[t] = false;
        for (uint32_t t : live_around(b)) {
            for (uint32_t& w : triangles[t]) {
                if (w == b) w = a;
            }
            around[a].push_back(t);
        }
        vertexAlive[b] = false;
        mesh.positions[a] = merged;
        mesh.normals[a] = trial.normals[0];
        mesh.u[a] = trial.u[0];
        mesh.v[a] = trial.v[0];
        return true;
    };

    // Passes repeat until one merges nothing. Each merge removes a vertex, so this ends.
    for (bool mergedAny = true; mergedAny;) {
        mergedAny = false;
        struct Edge {
            float length;
            uint32_t a, b;
        };
        std::vector<Edge> edges;
        for (uint32_t t = 0; t < triangles.size(); ++t) {
            if (!triangleAlive[t]) continue;
            for (int e = 0; e < 3; ++e) {
                const uint32_t a = triangles[t][e], b = triangles[t][(e + 1) % 3];
                const float l = length(mesh.positions[a] - mesh.positions[b]);
                // In a consistently wound mesh the two triangles at an edge run along it in
                // opposite directions, so a < b takes it once.
                if (a < b && l < shortest) edges.push_back({l, a, b});
            }
        }
        // Shortest first; ties go by index, so equal lengths do not leave the order to the sort.
        std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) {
            return l.length != r.length ? l.length < r.length : (l.a != r.a ? l.a < r.a : l.b < r.b);
        });
        // Within a pass a vertex takes part in one merge at most, so every
        // length compared is one measured for this pass.
        std::vector<bool> touched(mesh.vertex_count(), false);
        for (const Edge& e : edges) {
            if (touched[e.a] || touched[e.b] || !vertexAlive[e.a] || !vertexAlive[e.b]) continue;
            if (!merge(e.a, e.b)) continue;
            mergedAny = true;
            // Moving a changed the lengths of its edges, so its neighbours, now including those of
            // b, wait for the next pass.
            for (uint32_t w : neighbours(e.a)) touched[w] = true;
            touched[e.a] = touched[e.b] = true;
        }
    }

    Mesh result;
    // Dead vertices keep 0, which goes unused because merge renamed them in each live triangle.
    std::vector<uint32_t> renumbered(mesh.vertex_count(), 0);
    for (uint32_t v = 0; v < mesh.vertex_count(); ++v) {
        if (vertexAlive[v]) renumbered[v] = result.add_vertex(mesh.positions[v], mesh.normals[v], mesh.u[v], mesh.v[v]);
    }
    for (uint32_t t = 0; t < triangles.size(); ++t) {
        if (triangleAlive[t]) {
            result.add_triangle(renumbered[triangles[t][0]], renumbered[triangles[t][1]], renumbered[triangles[t][2]]);
        }
    }
    return result;
}
