#include "effects/metaballz.h"

#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <immintrin.h>
#endif

#include "effects/marching_cubes_tables.h"
#include "effects/reflection_map.h"
#include "math/matrix4.h"
#include "render/device.h"
#include "demo/demo_state.h"

// The work is plain single-precision arithmetic on static arrays, arranged
// so that four points go through the same float operations at once: every
// point is evaluated in exactly the operation order of metaballz_field, so
// the batched results are the ones a point-by-point evaluation gives.

namespace {

typedef float Lanes __attribute__((vector_size(16)));
typedef uint8_t Bytes __attribute__((vector_size(16)));
constexpr int kLanes = 4;

constexpr int kGrid = kMetaballGridPoints;
constexpr int kCells = kGrid - 1;
// Points of one grid row (fixed i and j) are stored kRow bytes apart in k,
// so that a row can be read as two Bytes vectors.
constexpr int kRow = 32;
constexpr int kGridBytes = kGrid * kGrid * kRow + 16;  // slack for reading k + 1 past the last row

// Every crossed edge of a cell becomes one job; a cell's crossed edges all
// appear in its triangles, so there are at most as many jobs as records
// plus those of the one cell that may be cut short when the buffer fills.
constexpr int kJobCapacity = kMetaballBufferRecords + 12 + kLanes;

struct Balls {
    int count = 0;
    float x[kMetaballCount], y[kMetaballCount], z[kMetaballCount];
};

// Grid coordinate of index n: 3n − 40.
constexpr float coordinate(int n) { return static_cast<float>(3 * n - 40); }

Balls g_balls;
float g_dx2[kMetaballCount][kGrid];  // (x_i − c.x)², per ball and grid index
float g_dy2[kMetaballCount][kGrid];
alignas(16) float g_dz2[kMetaballCount][kRow];  // k beyond the grid padded with 0

// 1 where a grid point is at or below the iso level: the cube index bit.
alignas(16) uint8_t g_outside[kGridBytes];
alignas(16) uint8_t g_cubeIndex[kGridBytes];
// Per row of cells (i, j), bit k set when cell (i, j, k) is neither all
// inside nor all outside.
uint32_t g_rowActive[kCells * kCells];

alignas(16) float g_jobAx[kJobCapacity], g_jobAy[kJobCapacity], g_jobAz[kJobCapacity];
alignas(16) float g_jobBx[kJobCapacity], g_jobBy[kJobCapacity], g_jobBz[kJobCapacity];
alignas(16) float g_pointX[kJobCapacity], g_pointY[kJobCapacity], g_pointZ[kJobCapacity];
alignas(16) float g_normalX[kJobCapacity], g_normalY[kJobCapacity], g_normalZ[kJobCapacity];
int32_t g_jobCount = 0;
int32_t g_recordJob[kMetaballBufferRecords];  // edge point of each record

ModelVertex g_triangles[kMetaballBufferRecords];
int32_t g_vertexCount = 0;

int row_offset(int i, int j) { return (i * kGrid + j) * kRow; }

Lanes load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

Bytes load_bytes(const uint8_t* p)
{
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Lanes square_root(Lanes v)
{
#if defined(__SSE__)
    return _mm_sqrt_ps(v);
#else
    for (int l = 0; l < kLanes; ++l) v[l] = std::sqrt(v[l]);
    return v;
#endif
}

Lanes field_lanes(Lanes x, Lanes y, Lanes z)
{
    Lanes f = {};
    for (int n = 0; n < g_balls.count; ++n) {
        const Lanes dx = x - g_balls.x[n], dy = y - g_balls.y[n], dz = z - g_balls.z[n];
        f += 100.0f / (dx * dx + dy * dy + dz * dz + 1.0f);
    }
    return f;
}

void set_balls(const Vector3* balls, int count)
{
    g_balls.count = count;
    for (int n = 0; n < count; ++n) {
        g_balls.x[n] = balls[n].x;
        g_balls.y[n] = balls[n].y;
        g_balls.z[n] = balls[n].z;
        for (int g = 0; g < kGrid; ++g) {
            const float dx = coordinate(g) - balls[n].x;
            const float dy = coordinate(g) - balls[n].y;
            const float dz = coordinate(g) - balls[n].z;
            g_dx2[n][g] = dx * dx;
            g_dy2[n][g] = dy * dy;
            g_dz2[n][g] = dz * dz;
        }
        for (int g = kGrid; g < kRow; ++g) g_dz2[n][g] = 0.0f;
    }
}

// Inside flags of grid row (i, j); the sum runs in metaballz_field's order:
// ((dx² + dy²) + dz²) + 1.
void sample_row(int i, int j)
{
    uint8_t* outside = g_outside + row_offset(i, j);
    float dxy[kMetaballCount];
    for (int n = 0; n < g_balls.count; ++n) dxy[n] = g_dx2[n][i] + g_dy2[n][j];
    for (int k = 0; k < kGrid; k += kLanes) {
        Lanes f = {};
        for (int n = 0; n < g_balls.count; ++n) f += 100.0f / (dxy[n] + load(&g_dz2[n][k]) + 1.0f);
        const auto inside = f > kMetaballIsoLevel;
        for (int l = 0; l < kLanes; ++l) outside[k + l] = inside[l] ? 0 : 1;
    }
}

constexpr Bytes kCellLane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Cube indices of the cells (i, j, 0..24), from rows already sampled.
void index_row(int i, int j)
{
    const uint8_t* r00 = g_outside + row_offset(i, j);
    const uint8_t* r01 = g_outside + row_offset(i, j + 1);
    const uint8_t* r10 = g_outside + row_offset(i + 1, j);
    const uint8_t* r11 = g_outside + row_offset(i + 1, j + 1);
    uint8_t* indices = g_cubeIndex + row_offset(i, j);
    bool any = false;
    for (int k = 0; k < kRow; k += 16) {
        // Corner b's offset (di, dj, dk) picks row r(di)(dj) at k + dk.
        const Bytes index = load_bytes(r01 + k) | load_bytes(r11 + k) << 1 | load_bytes(r11 + k + 1) << 2 |
                            load_bytes(r01 + k + 1) << 3 | load_bytes(r00 + k) << 4 | load_bytes(r10 + k) << 5 |
                            load_bytes(r10 + k + 1) << 6 | load_bytes(r00 + k + 1) << 7;
        std::memcpy(indices + k, &index, sizeof index);
        // Lanes −1 where a cell of the row (k up to 24) is neither 0 nor 255.
        const auto mixed = (static_cast<Bytes>(index + 1) > 1) & (kCellLane + static_cast<uint8_t>(k) < static_cast<uint8_t>(kCells));
        uint64_t halves[2];
        std::memcpy(halves, &mixed, sizeof halves);
        any = any || (halves[0] | halves[1]) != 0;
    }
    uint32_t active = 0;
    if (any) {
        for (int k = 0; k < kCells; ++k) {
            const uint8_t index = indices[k];
            if (index != 0 && index != 255) active |= 1u << k;
        }
    }
    g_rowActive[i * kCells + j] = active;
}

// Records per cube index: the length of its triangle table row.
struct RowLengths {
    uint8_t length[256];
    RowLengths()
    {
        for (int index = 0; index < 256; ++index) {
            int n = 0;
            while (n < 16 && kTriangleTable[index][n] >= 0) ++n;
            length[index] = static_cast<uint8_t>(n);
        }
    }
};
const RowLengths g_rowLengths;

// Queues the crossed edges of cell (i, j, k) and appends its records (edge
// point numbers for now). Returns false once a triangle did not fit.
bool polygonise_cell(int i, int j, int k, int32_t capacity)
{
    const uint8_t index = g_cubeIndex[row_offset(i, j) + k];
    const int entries = g_rowLengths.length[index];
    int fit = entries;
    if (capacity - g_vertexCount < fit) fit = (capacity - g_vertexCount) / 3 * 3;

    // Grid coordinates are small integers, so corner (di, dj, dk) of the
    // cell lies exactly at its lowest corner plus 3 · (di, dj, dk).
    const float x = coordinate(i), y = coordinate(j), z = coordinate(k);
    int32_t job[12];
    for (unsigned edges = kEdgeTable[index]; edges != 0; edges &= edges - 1) {
        const int e = __builtin_ctz(edges);
        const int8_t* a = kCubeCorners[kCubeEdges[e][0]];
        const int8_t* b = kCubeCorners[kCubeEdges[e][1]];
        const int32_t n = g_jobCount++;
        g_jobAx[n] = x + static_cast<float>(3 * a[0]);
        g_jobAy[n] = y + static_cast<float>(3 * a[1]);
        g_jobAz[n] = z + static_cast<float>(3 * a[2]);
        g_jobBx[n] = x + static_cast<float>(3 * b[0]);
        g_jobBy[n] = y + static_cast<float>(3 * b[1]);
        g_jobBz[n] = z + static_cast<float>(3 * b[2]);
        job[e] = n;
    }
    const int8_t* row = kTriangleTable[index];
    for (int r = 0; r < fit; ++r) g_recordJob[g_vertexCount++] = job[row[r]];
    return fit == entries;
}

// The edge points: fA = field(A), fB = field(B), both evaluated afresh,
// t = (1.4 − fA) / (fB − fA), point = A + t · (B − A); and the normal there,
// N = Σ w · (P − c) with w = 1 / (|P − c|²)², kept as N / |N|. The normal
// depends on the point alone, so the records sharing an edge point of a
// cell share the one computed here.
void compute_edge_points()
{
    for (int n = g_jobCount; n % kLanes != 0; ++n) {  // pad the last group with a copy
        g_jobAx[n] = g_jobAx[0], g_jobAy[n] = g_jobAy[0], g_jobAz[n] = g_jobAz[0];
        g_jobBx[n] = g_jobBx[0], g_jobBy[n] = g_jobBy[0], g_jobBz[n] = g_jobBz[0];
    }
    for (int n = 0; n < g_jobCount; n += kLanes) {
        const Lanes ax = load(g_jobAx + n), ay = load(g_jobAy + n), az = load(g_jobAz + n);
        const Lanes bx = load(g_jobBx + n), by = load(g_jobBy + n), bz = load(g_jobBz + n);
        const Lanes fa = field_lanes(ax, ay, az);
        const Lanes fb = field_lanes(bx, by, bz);
        const Lanes t = (kMetaballIsoLevel - fa) / (fb - fa);
        const Lanes px = ax + t * (bx - ax), py = ay + t * (by - ay), pz = az + t * (bz - az);
        store(g_pointX + n, px);
        store(g_pointY + n, py);
        store(g_pointZ + n, pz);

        Lanes nx = {}, ny = {}, nz = {};
        for (int b = 0; b < g_balls.count; ++b) {
            const Lanes vx = px - g_balls.x[b], vy = py - g_balls.y[b], vz = pz - g_balls.z[b];
            const Lanes d2 = vx * vx + vy * vy + vz * vz;
            const Lanes w = 1.0f / (d2 * d2);
            nx += w * vx;
            ny += w * vy;
            nz += w * vz;
        }
        const Lanes length = square_root(nx * nx + ny * ny + nz * nz);
        store(g_normalX + n, nx / length);
        store(g_normalY + n, ny / length);
        store(g_normalZ + n, nz / length);
    }
}

void write_records()
{
    for (int r = 0; r < g_vertexCount; ++r) {
        const int32_t n = g_recordJob[r];
        ModelVertex& v = g_triangles[r];
        v.x = g_pointX[n], v.y = g_pointY[n], v.z = g_pointZ[n];
        v.nx = g_normalX[n], v.ny = g_normalY[n], v.nz = g_normalZ[n];
        v.diffuse = 0xFFFFFFFFu;
    }
}

}  // namespace

void metaballz_place_balls(float s, Vector3 balls[kMetaballCount])
{
    const float t = 20.0f * s;
    for (int n = 0; n < kMetaballCount; ++n) {
        const float p = t / static_cast<float>(n + 1);
        const float fn = static_cast<float>(n);
        balls[n] = {18.0f * std::sin(4.0f * fn + p + 4.0f), 18.0f * std::sin(2.0f * fn + p + 1.0f),
                    18.0f * std::sin(3.0f * fn + p + 2.0f)};
    }
}

float metaballz_field(Vector3 p, const Vector3* balls, int ballCount)
{
    float f = 0.0f;
    for (int n = 0; n < ballCount; ++n) {
        const float dx = p.x - balls[n].x, dy = p.y - balls[n].y, dz = p.z - balls[n].z;
        f += 100.0f / (dx * dx + dy * dy + dz * dz + 1.0f);
    }
    return f;
}

int32_t metaballz_build_surface(const Vector3* balls, int ballCount, int32_t capacity)
{
    if (ballCount < 0) ballCount = 0;
    if (ballCount > kMetaballCount) ballCount = kMetaballCount;
    if (capacity < 0) capacity = 0;
    if (capacity > kMetaballBufferRecords) capacity = kMetaballBufferRecords;
    set_balls(balls, ballCount);
    g_vertexCount = 0;
    g_jobCount = 0;

    // One descending pass: a row's cells are indexed as soon as the row is
    // sampled, their other corners lying in rows sampled before it.
    for (int i = kGrid - 1; i >= 0; --i) {
        for (int j = kGrid - 1; j >= 0; --j) {
            sample_row(i, j);
            if (i < kCells && j < kCells) index_row(i, j);
        }
    }

    bool room = true;
    for (int i = 0; i < kCells && room; ++i) {
        for (int j = 0; j < kCells && room; ++j) {
            for (uint32_t active = g_rowActive[i * kCells + j]; active != 0 && room; active &= active - 1) {
                room = polygonise_cell(i, j, __builtin_ctz(active), capacity);
            }
        }
    }
    if (g_vertexCount == 0) return 0;
    compute_edge_points();
    write_records();
    return g_vertexCount;
}

const ModelVertex* metaballz_triangles() { return g_triangles; }

int32_t metaballz_vertex_count() { return g_vertexCount; }

uint32_t metaballz_inside_flag(int i, int j, int k) { return g_outside[row_offset(i, j) + k] ? 0u : 1u; }

uint16_t metaballz_cube_index(int i, int j, int k) { return g_cubeIndex[row_offset(i, j) + k]; }

void draw_metaballz(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                    int32_t)
{
    RenderDevice& device = *demo.device;
    const float s = floatParam * progress + static_cast<float>(intParam);

    Matrix4 projection;
    projection.perspectiveFov(60.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    Matrix4 view;
    view.setIdentity();
    view.lookAt({0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 0.0f});
    Matrix4 world;
    world.setIdentity();
    world.scale({1.2f, 1.2f, 1.2f});
    world.rotate({5.0f * s, 2.0f * s, 0.0f});
    const Matrix4 texture = reflection_texture_matrix(0.2f);
    device.setTransform(TransformKind::Projection, projection);
    device.setTransform(TransformKind::View, view);
    device.setTransform(TransformKind::World, world);
    device.setTransform(TransformKind::Texture0, texture);

    Vector3 balls[kMetaballCount];
    metaballz_place_balls(s, balls);
    const int32_t count = metaballz_build_surface(balls, kMetaballCount);

    device.setRenderState(RenderState::Lighting, 1);
    device.lightEnable(0, true);
    device.setRenderState(RenderState::ZEnable, 1);
    enable_reflection_coordinates(device);
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleList, static_cast<uint32_t>(count / 3), g_triangles, kModelVertexStride);
    device.endScene();
    disable_reflection_coordinates(device);
    device.lightEnable(0, false);
    device.setRenderState(RenderState::Lighting, 0);
}
