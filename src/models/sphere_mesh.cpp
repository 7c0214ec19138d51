/*
 * Lays out a grid of vertices row by row from the +y pole to the -y pole, then joins neighbouring
 * rows with triangles whose indices depend on that order.
 */
#include "models/sphere_mesh.h"

#include <cmath>

ModelFileContents sphere_mesh(int rings, int segments, float radius)
{
    ModelFileContents mesh;
    const double pi = 3.14159265358979323846;
    for (int r = 0; r <= rings; ++r) {
        const double theta = pi * r / rings;
        for (int c = 0; c <= segments; ++c) {
            const double phi = 2.0 * pi * c / segments;
            const float nx = static_cast<float>(std::sin(theta) * std::cos(phi));
            const float ny = static_cast<float>(std::cos(theta));
            const float nz = static_cast<float>(std::sin(theta) * std::sin(phi));
            mesh.vertices.push_back({radius * nx, radius * ny, radius * nz, static_cast<float>(c) / segments,
                                     static_cast<float>(r) / rings, nx, ny, nz});
        }
    }
    const uint32_t row = static_cast<uint32_t>(segments + 1);
    for (uint32_t r = 0; r < static_cast<uint32_t>(rings); ++r) {
        for (uint32_t c = 0; c < static_cast<uint32_t>(segments); ++c) {
            // a is a quad's corner in row r and b the one below it. With 4 segments row is 5, so r
            // = 1, c = 2 gives a = 7, b = 12 and the triangles 7 12 8 and 8 12 13.
            const uint32_t a = r * row + c, b = a + row;
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return mesh;
}
