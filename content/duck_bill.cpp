#include "duck_bill.h"

#include <algorithm>
#include <cmath>

#include "models.h"
#include "textures.h"

namespace {

constexpr int kSamples = 4;  // depth samples a pixel, along each axis

struct ScreenVertex {
    bool inFront = false;
    float x = 0, y = 0;     // picture position, pixel centres on whole numbers
    float inverseDepth = 0;  // 1 / camera-space z, which runs straight across the picture
    float rx = 0, ry = 0;    // the reflection vector's first two coordinates
};

float edge(const ScreenVertex& a, const ScreenVertex& b, float x, float y)
{
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// The texture side for a rectangle of that many pixels: the largest power of
// two the rectangle magnifies, and no less than 64.
int texture_side(int pixels)
{
    int side = 64;
    while (side * 2 <= 0.98f * static_cast<float>(pixels)) side *= 2;
    return side;
}

// The duck drawn by depth over a part of the picture, kSamples² samples a
// pixel: which sample shows the bill, and in what colour.
struct SampleGrid {
    int left = 0, top = 0;  // the first pixel
    int width = 0, height = 0;  // in samples
    std::vector<float> nearest;
    std::vector<bool> bill;
    std::vector<Colour> colour;

    float x_of(int i) const { return static_cast<float>(left) - 0.5f + (static_cast<float>(i) + 0.5f) / kSamples; }
    float y_of(int j) const { return static_cast<float>(top) - 0.5f + (static_cast<float>(j) + 0.5f) / kSamples; }
    int first_i(float x) const { return std::max(0, static_cast<int>(std::ceil((x - static_cast<float>(left) + 0.5f) * kSamples - 0.5f))); }
    int last_i(float x) const { return std::min(width - 1, static_cast<int>(std::floor((x - static_cast<float>(left) + 0.5f) * kSamples - 0.5f))); }
    int first_j(float y) const { return std::max(0, static_cast<int>(std::ceil((y - static_cast<float>(top) + 0.5f) * kSamples - 0.5f))); }
    int last_j(float y) const { return std::min(height - 1, static_cast<int>(std::floor((y - static_cast<float>(top) + 0.5f) * kSamples - 0.5f))); }
};

void draw_triangle(SampleGrid& grid, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, bool bill)
{
    const float area = edge(a, b, c.x, c.y);
    if (std::fabs(area) < 1e-6f) return;
    const int i0 = grid.first_i(std::min({a.x, b.x, c.x})), i1 = grid.last_i(std::max({a.x, b.x, c.x}));
    const int j0 = grid.first_j(std::min({a.y, b.y, c.y})), j1 = grid.last_j(std::max({a.y, b.y, c.y}));
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const float x = grid.x_of(i), y = grid.y_of(j);
            const float la = edge(b, c, x, y) / area, lb = edge(c, a, x, y) / area, lc = 1.0f - la - lb;
            if (la < 0 || lb < 0 || lc < 0) continue;
            const size_t at = static_cast<size_t>(j) * grid.width + i;
            const float inverseDepth = la * a.inverseDepth + lb * b.inverseDepth + lc * c.inverseDepth;
            if (inverseDepth <= grid.nearest[at]) continue;
            grid.nearest[at] = inverseDepth;
            grid.bill[at] = bill;
            if (!bill) continue;
            // The coordinates the device generates run straight across the
            // triangle; outside the unit disc the map holds its rim.
            float rx = la * a.rx + lb * b.rx + lc * c.rx, ry = la * a.ry + lb * b.ry + lc * c.ry;
            const float length = std::sqrt(rx * rx + ry * ry);
            if (length > 1.0f) rx /= length, ry /= length;
            grid.colour[at] = rubber_colour(rx, ry, kBillShadow, kBillLit);
        }
    }
}

}  // namespace

std::vector<bool> bill_vertices(const Model& duck)
{
    std::vector<bool> onBill(duck.vertexCount);
    for (uint32_t k = 0; k < duck.vertexCount; ++k) {
        const ModelVertex& v = duck.vertices[k];
        onBill[k] = duck_bill_at({v.x, v.y, v.z});
    }
    return onBill;
}

BillPicture paint_bill(const Model& duck, const PosedDuck& posed, const std::vector<bool>& onBill)
{
    BillPicture picture;
    std::vector<ScreenVertex> screen(duck.vertexCount);
    for (uint32_t k = 0; k < duck.vertexCount; ++k) {
        const Vector3 p = posed.camera[k];
        ScreenVertex& s = screen[k];
        s.inFront = project(posed.projection, p, s.x, s.y);
        s.inverseDepth = 1.0f / p.z;
        // As the device generates it: the view direction mirrored about the
        // turned rest normal.
        const Vector3 view = p.normalized(), normal = turned_normal(posed, duck.vertices[k]);
        const float twice = 2.0f * Vector3::dot(normal, view);
        s.rx = view.x - twice * normal.x;
        s.ry = view.y - twice * normal.y;
    }

    // The part of the picture the bill may cover.
    const std::vector<uint32_t>& indices = duck.indices;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        for (size_t corner = t; corner < t + 3; ++corner) {
            const ScreenVertex& s = screen[indices[corner]];
            if (!onBill[indices[corner]] || !s.inFront) continue;
            left = std::fmin(left, s.x), right = std::fmax(right, s.x);
            top = std::fmin(top, s.y), bottom = std::fmax(bottom, s.y);
        }
    }
    if (!(left <= right)) return picture;
    SampleGrid grid;
    grid.left = std::max(0, static_cast<int>(std::floor(left)) - 2);
    grid.top = std::max(0, static_cast<int>(std::floor(top)) - 2);
    const int gridRight = std::min(640, static_cast<int>(std::ceil(right)) + 3);
    const int gridBottom = std::min(480, static_cast<int>(std::ceil(bottom)) + 3);
    if (gridRight <= grid.left || gridBottom <= grid.top) return picture;
    grid.width = (gridRight - grid.left) * kSamples;
    grid.height = (gridBottom - grid.top) * kSamples;
    const size_t samples = static_cast<size_t>(grid.width) * grid.height;
    grid.nearest.assign(samples, 0.0f);
    grid.bill.assign(samples, false);
    grid.colour.assign(samples, Colour{});

    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (!screen[a].inFront || !screen[b].inFront || !screen[c].inFront) continue;
        draw_triangle(grid, screen[a], screen[b], screen[c], onBill[a] && onBill[b] && onBill[c]);
    }

    // The rectangle: the pixels holding samples of the bill.
    int i0 = grid.width, i1 = -1, j0 = grid.height, j1 = -1;
    size_t billSamples = 0;
    Colour mean{0, 0, 0, 1};
    for (int j = 0; j < grid.height; ++j) {
        for (int i = 0; i < grid.width; ++i) {
            const size_t at = static_cast<size_t>(j) * grid.width + i;
            if (!grid.bill[at]) continue;
            i0 = std::min(i0, i), i1 = std::max(i1, i), j0 = std::min(j0, j), j1 = std::max(j1, j);
            ++billSamples;
            mean.r += grid.colour[at].r, mean.g += grid.colour[at].g, mean.b += grid.colour[at].b;
        }
    }
    // Less than four pixels of bill is not worth a row.
    if (billSamples < 4 * kSamples * kSamples) return picture;
    mean.r /= billSamples, mean.g /= billSamples, mean.b /= billSamples;
    picture.x = grid.left + i0 / kSamples;
    picture.y = grid.top + j0 / kSamples;
    picture.w = grid.left + i1 / kSamples + 1 - picture.x;
    picture.h = grid.top + j1 / kSamples + 1 - picture.y;
    picture.w += picture.w % 2, picture.h += picture.h % 2;

    // Each texel the average of the samples under it, where putpic lays it:
    // the texture's 0.01 to 0.99 across the rectangle.
    const int side = texture_side(picture.w), height = texture_side(picture.h);
    picture.texture = Canvas(side, height, mean);
    const float w = static_cast<float>(picture.w), h = static_cast<float>(picture.h);
    const float halfX = std::fmax(0.5f * w / (0.98f * side), 0.5f / kSamples);
    const float halfY = std::fmax(0.5f * h / (0.98f * height), 0.5f / kSamples);
    for (int ty = 0; ty < height; ++ty) {
        const float y = static_cast<float>(picture.y) + ((ty + 0.5f) / height - 0.01f) * h / 0.98f;
        for (int tx = 0; tx < side; ++tx) {
            const float x = static_cast<float>(picture.x) + ((tx + 0.5f) / side - 0.01f) * w / 0.98f;
            int all = 0, bill = 0;
            Colour sum{0, 0, 0, 1};
            for (int j = grid.first_j(y - halfY); j <= grid.last_j(y + halfY); ++j) {
                for (int i = grid.first_i(x - halfX); i <= grid.last_i(x + halfX); ++i) {
                    const size_t at = static_cast<size_t>(j) * grid.width + i;
                    ++all;
                    if (!grid.bill[at]) continue;
                    ++bill;
                    sum.r += grid.colour[at].r, sum.g += grid.colour[at].g, sum.b += grid.colour[at].b;
                }
            }
            Colour& texel = picture.texture.at(tx, ty);
            texel.a = all > 0 ? static_cast<float>(bill) / all : 0.0f;
            if (bill > 0) texel = {sum.r / bill, sum.g / bill, sum.b / bill, texel.a};
        }
    }
    picture.seen = true;
    return picture;
}
