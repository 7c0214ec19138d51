#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a)
{
    const float l = length(a);
    return l > 0 ? a * (1.0f / l) : Vec3{0, 1, 0};
}

// An indexed triangle mesh with one normal and one texture pair per vertex.
// Every mesh the generators build is closed: each edge belongs to exactly
// two triangles, which wind counter-clockwise seen from outside.
struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<float> u, v;
    std::vector<uint32_t> indices;

    uint32_t add_vertex(Vec3 p, Vec3 n, float tu, float tv);
    void add_triangle(uint32_t a, uint32_t b, uint32_t c);
    size_t vertex_count() const { return positions.size(); }
    size_t triangle_count() const { return indices.size() / 3; }
};

// Appends the vertices and triangles of part to mesh.
void append(Mesh& mesh, const Mesh& part);

// Turns every triangle of the mesh around when, summed over the mesh, the
// winding disagrees with the vertex normals (parts built inside out).
void orient_outwards(Mesh& mesh);

// Turns every normal towards the unit direction towards by the given
// fraction of the angle between them (0 keeps the normals, 1 makes them all
// equal to towards). A normal pointing straight away stays as it is.
void lean_normals(Mesh& mesh, Vec3 towards, float fraction);

// Reorders the triangles nearest first as seen from far along the unit
// direction towards: drawn in this order under a depth test, the surfaces
// hidden behind them are rejected before they are shaded.
void sort_triangles_towards(Mesh& mesh, Vec3 towards);

// Moves and turns a part: p' = origin + p.x·ax + p.y·ay + p.z·az, normals alike.
void place(Mesh& mesh, Vec3 origin, Vec3 ax, Vec3 ay, Vec3 az);

// Writes the demo's model file: vertex count, positions with texture pairs,
// normals, triangle count, triangles; all little-endian 32-bit values.
// Positions are multiplied by scale on the way out; normals are not.
bool write_qel3d(const std::string& path, const Mesh& mesh, float scale);
