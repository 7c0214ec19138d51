/*
 * Tests parsing of model files and the loaders that fetch them from an archive. The input is
 * mostly one small sample written by hand, then extended, cut or patched, so a mistake shared by
 * encoder and parser cannot hide. Parsing either fills the model by its rules or returns false,
 * empties the model and gives a problem text. The last test runs the same bytes through an
 * in-memory zip, the three loaders, the report function and the free functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_writer.h"
#include "models/model_file.h"
#include "models/model_loader.h"
#include "demo/demo_state.h"

namespace {

// Model file bytes written field by field, independently of the encoder.
struct FileBytes {
    std::vector<uint8_t> bytes;
    // Writes the low byte first whatever the host's byte order, so 0x08000000 becomes 00 00 00 08.
    // Returns the object so that fields can be chained in file order.
    FileBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    FileBytes& f32(float f)
    {
        uint32_t v;
        // Copies the bit pattern; a cast would convert the number instead.
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
};

// Three vertices, two triangles; every value distinct so that a field read
// from the wrong place shows.
FileBytes sample_file()
{
    FileBytes f;
    // Layout: vertex count, then 20 bytes per vertex for position and texture pair, then a
    // separate block of 12-byte normals, then the triangle count and three indices per triangle.
    f.u32(3);
    f.f32(100.0f).f32(-50.5f).f32(3.3f).f32(0.25f).f32(0.75f);
    f.f32(-7.1f).f32(0.1f).f32(1234.5f).f32(1.0f).f32(0.0f);
    f.f32(0.3f).f32(99.9f).f32(-0.02f).f32(0.5f).f32(0.125f);
    f.f32(0.0f).f32(1.0f).f32(0.0f);
    f.f32(0.6f).f32(0.0f).f32(-0.8f);
    f.f32(-1.0f).f32(0.0f).f32(0.0f);
    f.u32(2);
    f.u32(0).u32(2).u32(1);
    f.u32(2).u32(1).u32(0);
    return f;
}

// These tables repeat the values written in sample_file and must be changed together with it.
const float kPositions[3][3] = {{100.0f, -50.5f, 3.3f}, {-7.1f, 0.1f, 1234.5f}, {0.3f, 99.9f, -0.02f}};
const float kTexcoords[3][2] = {{0.25f, 0.75f}, {1.0f, 0.0f}, {0.5f, 0.125f}};
const float kNormals[3][3] = {{0.0f, 1.0f, 0.0f}, {0.6f, 0.0f, -0.8f}, {-1.0f, 0.0f, 0.0f}};

// Parses from a heap block of exactly the file's size, so that the
// sanitizers catch any read past its end.
bool parse_exact(const std::vector<uint8_t>& bytes, const ModelFileRules& rules, Model& model,
                 std::string* problem = nullptr)
{
    // An empty file still gets a one-byte block, as malloc(0) may return null. The size passed to
    // the parser stays 0.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    const bool ok = parse_model(block, bytes.size(), rules, model, problem);
    // The block is gone before the caller looks at the model, so a model that kept pointers into
    // the file bytes would be caught by the sanitizers too.
    std::free(block);
    return ok;
}

// Checks the counts as well as the arrays, since a count left over from an earlier model would no
// longer match the emptied arrays.
void expect_empty(const Model& model)
{
    EXPECT_EQ(model.vertexCount, 0u);
    EXPECT_EQ(model.triangleCount, 0u);
    EXPECT_TRUE(model.vertices.empty());
    EXPECT_TRUE(model.posedVertices.empty());
    EXPECT_TRUE(model.indices.empty());
}

TEST(ModelFile, EightZeroBytesGiveAnEmptyModel)
{
    Model model;
    // Both counts are 0, which is a complete file: parsing succeeds, unlike the damaged files
    // below that also end in an empty model.
    EXPECT_TRUE(parse_exact(std::vector<uint8_t>(8, 0), kDuckRules, model));
    expect_empty(model);
}

TEST(ModelFile, EachModelFillsItsVerticesByItsOwnRules)
{
    struct Case {
        const char* name;
        ModelFileRules rules;
        bool scaled, secondPair, posed;
    };
    for (const Case& c : {Case{"trumpet", kTrumpetRules, false, false, false},
                          Case{"squid", kSquidRules, false, false, true},
                          Case{"duck", kDuckRules, true, true, true}}) {
        SCOPED_TRACE(c.name);
        Model model;
        ASSERT_TRUE(parse_exact(sample_file().bytes, c.rules, model));
        ASSERT_EQ(model.vertexCount, 3u);
        ASSERT_EQ(model.vertices.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const ModelVertex& v = model.vertices[i];
            // With the duck's scale, x = 100 in the file becomes 2 in the model. Normals are
            // expected unscaled.
            const float scale = c.scaled ? 0.02f : 1.0f;
            // Single-precision products, as the demo scales them.
            EXPECT_EQ(v.x, kPositions[i][0] * scale);
            EXPECT_EQ(v.y, kPositions[i][1] * scale);
            EXPECT_EQ(v.z, kPositions[i][2] * scale);
            EXPECT_EQ(v.nx, kNormals[i][0]);
            EXPECT_EQ(v.ny, kNormals[i][1]);
            EXPECT_EQ(v.nz, kNormals[i][2]);
            EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
            // Compares the text, not the pointers. For the trumpet the test makes no demand on the
            // first texture pair.
            if (c.name != std::string("trumpet")) {
                EXPECT_EQ(v.u0, kTexcoords[i][0]);
                EXPECT_EQ(v.v0, kTexcoords[i][1]);
            }
            // The duck's rules copy the file's single texture pair into the second set as well.
            if (c.secondPair) {
                EXPECT_EQ(v.u1, kTexcoords[i][0]);
                EXPECT_EQ(v.v1, kTexcoords[i][1]);
            }
        }
        // Models that get deformed start with a posed copy identical to the rest pose; the trumpet
        // has none.
        if (c.posed) {
            ASSERT_EQ(model.posedVertices.size(), 3u);
            EXPECT_EQ(std::memcmp(model.posedVertices.data(), model.vertices.data(), 3 * sizeof(ModelVertex)), 0);
        } else {
            EXPECT_TRUE(model.posedVertices.empty());
        }
        // The file's triangles in their own corner order.
        EXPECT_EQ(model.triangleCount, 2u);
        EXPECT_EQ(model.indices, (std::vector<uint32_t>{0, 2, 1, 2, 1, 0}));
    }
}

TEST(ModelFile, BytesAfterTheLastTriangleChangeNothing)
{
    Model plain, padded;
    ASSERT_TRUE(parse_exact(sample_file().bytes, kDuckRules, plain));
    FileBytes longer = sample_file();
    // Twelve bytes more than the counts call for. The parser has to require enough bytes, not an
    // exact size.
    longer.u32(7).u32(0xFFFFFFFFu).f32(1e30f);
    ASSERT_TRUE(parse_exact(longer.bytes, kDuckRules, padded));
    ASSERT_EQ(padded.vertexCount, plain.vertexCount);
    EXPECT_EQ(std::memcmp(padded.vertices.data(), plain.vertices.data(), 3 * sizeof(ModelVertex)), 0);
    EXPECT_EQ(std::memcmp(padded.posedVertices.data(), plain.posedVertices.data(), 3 * sizeof(ModelVertex)), 0);
    EXPECT_EQ(padded.indices, plain.indices);
}

TEST(ModelFile, DamagedFilesGiveAnEmptyModel)
{
    const std::vector<uint8_t> good = sample_file().bytes;  // 4 + 96 + 4 + 24 = 128 bytes
    // The vertex block covers bytes 4 to 63, the normals 64 to 99, the triangle count 100 to 103
    // and the indices 104 to 127, which decides where each cut below falls.
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    auto with_index = [&](uint32_t index) {
        FileBytes f = sample_file();
        // Overwrites the last four bytes, the third corner of the second triangle. Valid indices
        // here are 0 to 2, so 3 is the smallest one that must be refused.
        std::memcpy(&f.bytes[good.size() - 4], &index, 4);
        return f.bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The wrapping cases in numbers: 32 * 0x08000000 is 0x100000000, whose low 32 bits are 0, and
    // 12 * 0x15555556 is 0x100000008, leaving 8, exactly the bytes that follow the two counts.
    const Case cases[] = {
        {"no bytes", {}},
        {"three bytes", {0, 0, 0}},
        {"cut inside the vertex block", cut(50)},
        {"cut inside the normal block", cut(90)},
        {"cut before the triangle count", cut(101)},
        {"cut inside the triangles", cut(127)},
        // 32 N wraps to 0 in 32 bits, so the 8 bytes would look like enough.
        {"vertex count whose size wraps", FileBytes().u32(0x08000000u).u32(0).bytes},
        // 12 M wraps to 8 in 32 bits.
        {"triangle count whose size wraps", FileBytes().u32(0).u32(0x15555556u).u32(0).u32(0).bytes},
        {"largest counts", FileBytes().u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).bytes},
        {"index equal to the vertex count", with_index(3)},
        {"index far out of range", with_index(0xFFFFFFFFu)},
        {"triangles but no vertices", FileBytes().u32(0).u32(1).u32(0).u32(0).u32(0).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        ASSERT_TRUE(parse_exact(good, kSquidRules, model));  // a full model first: failure must empty it
        std::string problem;
        EXPECT_FALSE(parse_exact(c.bytes, kSquidRules, model, &problem));
        expect_empty(model);
        EXPECT_FALSE(problem.empty());
    }
}

// The loaders fetch from the open archive; a bad or missing member leaves
// its model empty and says so in one line naming the file.
TEST(ModelLoaders, LoadFromTheArchiveAndReportBadFiles)
{
    // The duck is stored under an upper-case name and must still load, so the lookup ignores case.
    // The trumpet claims five vertices but holds no vertex data, and the squid is left out.
    const std::vector<uint8_t> zip = build_zip({{"DUCK.qel3d", sample_file().bytes},
                                                {"trumpet.qel3d", FileBytes().u32(5).u32(0).bytes}});
    Archive archive;
    ASSERT_TRUE(archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size())));
    DemoState demo;
    demo.archive = &archive;

    // Capturing has to start before the loaders run, because they report their problems on stderr.
    testing::internal::CaptureStderr();
    load_trumpet_model(demo);
    load_squid_model(demo);
    load_duck_model(demo);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(demo.duck.vertexCount, 3u);
    EXPECT_EQ(demo.duck.vertices[0].x, 100.0f * 0.02f);
    EXPECT_EQ(demo.duck.triangleCount, 2u);
    expect_empty(demo.trumpet);
    expect_empty(demo.squid);
    EXPECT_EQ(errors.find("duck.qel3d"), std::string::npos) << errors;
    const size_t trumpetLine = errors.find("trumpet.qel3d");
    const size_t squidLine = errors.find("squiddly.qel3d: missing from the archive");
    EXPECT_NE(trumpetLine, std::string::npos) << errors;
    EXPECT_NE(squidLine, std::string::npos) << errors;
    // The messages follow the order of the load calls above.
    EXPECT_LT(trumpetLine, squidLine);
    // Two line ends in total: one line per failed model and nothing for the duck.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;

    ModelReport reports[3];
    check_demo_models(archive, reports);
    // The reports come in the order trumpet, squid, duck. Five vertices would need 160 bytes after
    // the count, but the trumpet's file has 8 in all, hence "too short".
    EXPECT_FALSE(reports[0].ok);
    EXPECT_NE(reports[0].problem.find("too short"), std::string::npos) << reports[0].problem;
    EXPECT_FALSE(reports[1].ok);
    EXPECT_TRUE(reports[2].ok);
    EXPECT_EQ(reports[2].vertexCount, 3u);
    EXPECT_EQ(reports[2].triangleCount, 2u);

    // The trumpet and the squid are already empty here, so freeing must also cope with models that
    // never loaded.
    free_trumpet_model(demo);
    free_squid_model(demo);
    free_duck_model(demo);
    expect_empty(demo.duck);
    // restWaveTerms is a further array in the model that expect_empty does not look at, so its
    // release is checked separately.
    EXPECT_TRUE(demo.duck.restWaveTerms.empty());
}

}  // namespace
