/*
 * Grows, combines, adjusts and saves indexed meshes held as parallel arrays, where one index picks
 * a vertex's position, normal and texture pair alike. Parts are joined by shifting their indices
 * past the vertices already present, and later steps rewrite normals, positions or index order in
 * place. Winding is carried by the order of the three indices in a triple, so reversing a triangle
 * means swapping its last two. The writer takes the arrays as they stand, so index order set
 * earlier is the order in the file.
 */
#include "mesh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

// A zero-length normal is stored as (0, 1, 0), the fallback of normalize.
uint32_t Mesh::add_vertex(Vec3 p, Vec3 n, float tu, float tv)
{
    positions.push_back(p);
    normals.push_back(normalize(n));
    u.push_back(tu);
    v.push_back(tv);
    return uint32_t(positions.size() - 1);
}

void Mesh::add_triangle(uint32_t a, uint32_t b, uint32_t c)
{
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

void append(Mesh& mesh, const Mesh& part)
{
    // Taken before the inserts: with 10 vertices already in mesh, the part's index 3 becomes 13.
    const uint32_t base = uint32_t(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), part.positions.begin(), part.positions.end());
    mesh.normals.insert(mesh.normals.end(), part.normals.begin(), part.normals.end());
    mesh.u.insert(mesh.u.end(), part.u.begin(), part.u.end());
    mesh.v.insert(mesh.v.end(), part.v.begin(), part.v.end());
    for (uint32_t index : part.indices) mesh.indices.push_back(base + index);
}

void orient_outwards(Mesh& mesh)
{
    double agreement = 0;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        // The cross product is twice the triangle's area long, so large triangles outweigh slivers
        // in the sum.
        const Vec3 face = cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
        agreement += dot(face, mesh.normals[a] + mesh.normals[b] + mesh.normals[c]);
    }
    // One decision serves the whole mesh; parts wound differently from each other must be oriented
    // before they are appended.
    if (agreement >= 0) return;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
}

void lean_normals(Mesh& mesh, Vec3 towards, float fraction)
{
    for (Vec3& n : mesh.normals) {
        const float cosine = std::clamp(dot(n, towards), -1.0f, 1.0f);
        const float angle = std::acos(cosine), sine = std::sin(angle);
        // The sine vanishes both when the normal already points along towards and when it points
        // straight away; dividing by it would blow up.
        if (sine < 1e-4f) continue;
        // Spherical interpolation: at 90° apart and fraction 0.6 the weights are sin 36° ≈ 0.59
        // and sin 54° ≈ 0.81, giving a normal turned by 54°.
        n = normalize((n * std::sin((1 - fraction) * angle) + towards * std::sin(fraction * angle)) * (1.0f / sine));
    }
}

void sort_triangles_towards(Mesh& mesh, Vec3 towards)
{
    struct Triangle {
        float depth;
        uint32_t a, b, c;
    };
    std::vector<Triangle> triangles;
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        // The sum of the corners is three times the centroid, which sorts the same without
        // dividing.
        triangles.push_back({dot(mesh.positions[a] + mesh.positions[b] + mesh.positions[c], towards), a, b, c});
    }
    // Stable, so triangles of equal depth keep their order and the output stays reproducible.
    std::stable_sort(triangles.begin(), triangles.end(), [](const Triangle& l, const Triangle& r) { return l.depth > r.depth; });
    mesh.indices.clear();
    for (const Triangle& t : triangles) mesh.add_triangle(t.a, t.b, t.c);
}

void place(Mesh& mesh, Vec3 origin, Vec3 ax, Vec3 ay, Vec3 az)
{
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3 p = mesh.positions[i], n = mesh.normals[i];
        mesh.positions[i] = origin + ax * p.x + ay * p.y + az * p.z;
        mesh.normals[i] = normalize(ax * n.x + ay * n.y + az * n.z);
    }
    // A mirroring placement turns the winding inside out; turn it back.
    if (dot(cross(ax, ay), az) < 0) {
        for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    }
}

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first by shifting, whatever the host's byte order: 0x01020304 goes out as 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void put_float(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put_u32(out, bits);
}

}  // namespace

bool write_qel3d(const std::string& path, const Mesh& mesh, float scale)
{
    std::vector<uint8_t> out;
    const uint32_t n = uint32_t(mesh.positions.size());
    put_u32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        put_float(out, mesh.positions[i].x * scale);
        put_float(out, mesh.positions[i].y * scale);
        put_float(out, mesh.positions[i].z * scale);
        put_float(out, mesh.u[i]);
        put_float(out, mesh.v[i]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        put_float(out, mesh.normals[i].x);
        put_float(out, mesh.normals[i].y);
        put_float(out, mesh.normals[i].z);
    }
    put_u32(out, uint32_t(mesh.indices.size() / 3));
    for (uint32_t index : mesh.indices) put_u32(out, index);

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first so that the file is closed even after a short write; it can also report
    // buffered data that failed to reach the disk.
    return (std::fclose(file) == 0) && written;
}
