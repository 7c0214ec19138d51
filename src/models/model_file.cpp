/*
 * Converts between model file bytes and vertex and index arrays. parse_model holds the counts
 * against the size and checks each index before it fills the model; its failures go through fail,
 * which leaves the model empty. encode_model_file writes the same layout block by block but does
 * not check the indices, so one out of range shows up only when the bytes are parsed.
 */
#include "models/model_file.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "model files are read and written in host order");

namespace {

// Uses memcpy because at may have any alignment, which reading through a cast pointer would not
// allow.
uint32_t read_u32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

float read_float(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void append_u32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    out.insert(out.end(), bytes, bytes + 4);
}

void append_float(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    append_u32(out, bits);
}

// Returns false so that the parser can report and leave in one statement; problem may be null.
bool fail(Model& model, std::string* problem, std::string why)
{
    model = Model{};
    if (problem) *problem = std::move(why);
    return false;
}

}  // namespace

// The 8 covers both counts; 32 is 20 bytes of position and texture plus 12 of normal. Three
// vertices and one triangle take 8 + 96 + 12 = 116.
uint64_t model_file_size(uint32_t vertexCount, uint32_t triangleCount)
{
    return 8u + 32u * uint64_t{vertexCount} + 12u * uint64_t{triangleCount};
}

bool parse_model(const uint8_t* bytes, size_t size, const ModelFileRules& rules, Model& model,
                 std::string* problem)
{
    model = Model{};
    if (bytes == nullptr || size < 4) return fail(model, problem, "shorter than its vertex count");
    const uint32_t n = read_u32(bytes);
    // Checked before anything is allocated, so a wild count cannot ask for
    // more memory than the file itself occupies.
    if (model_file_size(n, 0) > size) {
        return fail(model, problem,
                    "too short for its " + std::to_string(n) + " vertices (" + std::to_string(size) + " bytes)");
    }
    const uint8_t* vertexBlock = bytes + 4;
    const uint8_t* normalBlock = vertexBlock + 20 * size_t{n};
    // In bounds because the check above already included the 4 bytes of the triangle count: with n
    // = 3 it asked for 104 bytes, and this reads bytes 100 to 103.
    const uint32_t m = read_u32(normalBlock + 12 * size_t{n});
    if (model_file_size(n, m) > size) {
        return fail(model, problem,
                    "too short for its " + std::to_string(n) + " vertices and " + std::to_string(m) +
                        " triangles (" + std::to_string(size) + " bytes, " +
                        std::to_string(model_file_size(n, m)) + " needed)");
    }
    const uint8_t* triangleBlock = normalBlock + 12 * size_t{n} + 4;
    // Runs before the model is filled, so every index stored later is below vertexCount; with no
    // vertices, any triangle fails.
    for (size_t i = 0; i < 3 * size_t{m}; ++i) {
        const uint32_t index = read_u32(triangleBlock + 4 * i);
        if (index >= n) {
            return fail(model, problem,
                        "triangle " + std::to_string(i / 3) + " uses vertex " + std::to_string(index) +
                            ", not below the vertex count " + std::to_string(n));
        }
    }

    model.vertexCount = n;
    model.vertices.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = vertexBlock + 20 * size_t{i};
        ModelVertex& v = model.vertices[i];
        v.x = read_float(record);
        v.y = read_float(record + 4);
        v.z = read_float(record + 8);
        if (rules.scalePositions) {
            v.x *= rules.positionScale;
            v.y *= rules.positionScale;
            v.z *= rules.positionScale;
        }
        v.u0 = read_float(record + 12);
        v.v0 = read_float(record + 16);
        if (rules.secondTexturePair) {
            v.u1 = v.u0;
            v.v1 = v.v0;
        }
        v.diffuse = 0xFFFFFFFFu;
    }
    // A second pass, since the normals sit in their own block after all the position records.
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = normalBlock + 12 * size_t{i};
        ModelVertex& v = model.vertices[i];
        v.nx = read_float(record);
        v.ny = read_float(record + 4);
        v.nz = read_float(record + 8);
    }
    // Taken after the normals are in, so the copy carries them too.
    if (rules.posedCopy) model.posedVertices = model.vertices;

    model.triangleCount = m;
    model.indices.resize(3 * size_t{m});
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (m > 0) std::memcpy(model.indices.data(), triangleBlock, 12 * size_t{m});
    return true;
}

std::vector<uint8_t> encode_model_file(const ModelFileContents& contents)
{
    const uint32_t n = static_cast<uint32_t>(contents.vertices.size());
    // Drops an incomplete last triangle: 7 indices give m = 2, and the last loop writes 6.
    const uint32_t m = static_cast<uint32_t>(contents.indices.size() / 3);
    std::vector<uint8_t> out;
    out.reserve(model_file_size(n, m));
    append_u32(out, n);
    for (const ModelFileVertex& v : contents.vertices) {
        for (float f : {v.x, v.y, v.z, v.u, v.v}) append_float(out, f);
    }
    for (const ModelFileVertex& v : contents.vertices) {
        for (float f : {v.nx, v.ny, v.nz}) append_float(out, f);
    }
    append_u32(out, m);
    for (size_t i = 0; i < 3 * size_t{m}; ++i) append_u32(out, contents.indices[i]);
    return out;
}
