/*
 * Checks how OBJ text becomes model data and what is reported about a model file. read_obj fills a
 * ModelFileContents or returns false with a message; encode_model_file turns contents into bytes,
 * which parse_model loads as a Model and inspect_model_file examines for counts, bounds and
 * problems. The tests share only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/model_file.h"
#include "models/model_info.h"
#include "models/obj_import.h"

namespace {

// A square (one quad) and a triangle with texture coordinates and normals,
// written with the corner forms, a relative index, a comment, CR LF line
// ends, a continued line and statements the reader skips.
const char* const kMixedObj =
    "# test mesh\r\n"
    "mtllib none.mtl\r\n"
    "o thing\r\n"
    "v 0 0 0\r\n"
    "v 2 0 0\r\n"
    "v 2 3 0\r\n"
    "v 0 3 0 1.0\r\n"
    "v 5 5 \\\r\n"
    "  5\r\n"
    "vt 0.1 0.2\r\n"
    "vt 0.9 0.8 0\r\n"
    "vn 0 0 -1\r\n"
    "vn 1 0 0\r\n"
    "usemtl x\r\n"
    "s 1\r\n"
    "f 1/1/1 2/2/1 3/1/1 4/2/1   # a quad\r\n"
    "f -1//2 1//2 2//2\r\n"
    "l 1 2\r\n";

// One triangle corner as the OBJ states it, before parse_model scales its position.
struct Corner {
    float x, y, z, u, v, nx, ny, nz;
};

// The corners the OBJ above describes, triangle by triangle, fanned from each
// face's first corner in its own order.
const Corner kMixedCorners[] = {
    {0, 0, 0, 0.1f, 0.2f, 0, 0, -1}, {2, 0, 0, 0.9f, 0.8f, 0, 0, -1}, {2, 3, 0, 0.1f, 0.2f, 0, 0, -1},
    {0, 0, 0, 0.1f, 0.2f, 0, 0, -1}, {2, 3, 0, 0.1f, 0.2f, 0, 0, -1}, {0, 3, 0, 0.9f, 0.8f, 0, 0, -1},
    {5, 5, 5, 0, 0, 1, 0, 0},        {0, 0, 0, 0, 0, 1, 0, 0},        {2, 0, 0, 0, 0, 1, 0, 0},
};

TEST(ObjImport, RoundTripsThroughAModelFile)
{
    ModelFileContents contents;
    std::string error;
    ASSERT_TRUE(read_obj(kMixedObj, contents, &error)) << error;
    // Equal corners share a vertex: 4 from the quad, 3 more for the other
    // normal.
    EXPECT_EQ(contents.vertices.size(), 7u);

    const std::vector<uint8_t> bytes = encode_model_file(contents);
    Model model;
    ASSERT_TRUE(parse_model(bytes.data(), bytes.size(), kDuckRules, model));
    ASSERT_EQ(model.triangleCount, 3u);
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const Corner& c = kMixedCorners[i];
        const ModelVertex& v = model.vertices[model.indices[i]];
        // With kDuckRules positions are loaded at 0.02 of their size, so an x of 2 becomes 0.04,
        // while texture coordinates and normals pass unchanged. The comparison is exact, so the
        // expected value must be the same single-precision product.
        EXPECT_EQ(v.x, c.x * 0.02f);
        EXPECT_EQ(v.y, c.y * 0.02f);
        EXPECT_EQ(v.z, c.z * 0.02f);
        EXPECT_EQ(v.u0, c.u);
        EXPECT_EQ(v.v0, c.v);
        EXPECT_EQ(v.nx, c.nx);
        EXPECT_EQ(v.ny, c.ny);
        EXPECT_EQ(v.nz, c.nz);
    }
}

TEST(ObjImport, SmoothNormalsWhereTheFileHasNone)
{
    // A cube of quads split differently on each face: each corner's normal
    // must still point straight out along the diagonal.
    const char* cube =
        "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
        "f 1 4 3 2\nf 6 7 8 5\nf 1 2 6 5\nf 3 4 8 7\nf 2 3 7 6\nf 4 1 5 8\n";
    ModelFileContents contents;
    std::string error;
    ASSERT_TRUE(read_obj(cube, contents, &error)) << error;
    // The faces name positions only, so one vertex per position is enough; six quads of two
    // triangles give 36 indices.
    ASSERT_EQ(contents.vertices.size(), 8u);
    ASSERT_EQ(contents.indices.size(), 36u);
    const float k = 1.0f / std::sqrt(3.0f);
    // Corner 1 shows why the split matters: it lies in two triangles of face 1 4 3 2 and two of 1
    // 2 6 5, but one of 4 1 5 8. One equal share per triangle would weight the three face
    // directions 2:2:1 and tilt the normal off the diagonal.
    for (const ModelFileVertex& v : contents.vertices) {
        EXPECT_NEAR(v.nx, v.x * k, 1e-6f);
        EXPECT_NEAR(v.ny, v.y * k, 1e-6f);
        EXPECT_NEAR(v.nz, v.z * k, 1e-6f);
    }
    // The file's winding is kept: the first face's fan is (1 4 3), (1 3 2).
    EXPECT_EQ(std::vector<uint32_t>(contents.indices.begin(), contents.indices.begin() + 6),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // Vertices are numbered as the faces first use them, so vertex 1 is the file's fourth v line,
    // (-1, 1, -1), and not its second.
    EXPECT_EQ(contents.vertices[1].y, 1.0f);
    EXPECT_EQ(contents.vertices[1].x, -1.0f);
}

TEST(ObjImport, RefusesBrokenFilesNamingTheLine)
{
    struct Case {
        const char* text;
        const char* line;
    };
    // The faces fail for too few corners, an index past the last vertex, index 0 (counting starts
    // at 1), -4 with only three vertices to count back over, texture coordinates or normals that
    // were not given, and a corner of four parts. Without any face there is no line to blame, so
    // the message says that instead.
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "line 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", "line 4"},
        {"v 0 zero 0\n", "line 1"},
        {"v 0 0\n", "line 1"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/1\n", "line 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2 3\n", "line 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/2/3/4 2 3\n", "line 4"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", "no faces"},
        {"", "no faces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModelFileContents contents;
        std::string error;
        EXPECT_FALSE(read_obj(c.text, contents, &error));
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
}

TEST(ModelFileInfo, CountsBoundsAndProblems)
{
    ModelFileContents contents;
    contents.vertices = {{-1, 2, 3, 0, 0, 0, 1, 0}, {4, -5, 6, 0, 0, 1, 0, 0}, {0, 0, -9, 0, 0, 0, 0, 1}};
    contents.indices = {0, 1, 2};
    std::vector<uint8_t> bytes = encode_model_file(contents);

    // Bounds are in the file's own units, without the 0.02 of parse_model: the three y values 2,
    // -5 and 0 give a maximum of 2.
    ModelFileInfo info = inspect_model_file(bytes.data(), bytes.size());
    EXPECT_TRUE(info.readable);
    EXPECT_EQ(info.vertexCount, 3u);
    EXPECT_EQ(info.triangleCount, 1u);
    EXPECT_EQ(info.boundsMin[0], -1.0f);
    EXPECT_EQ(info.boundsMax[1], 2.0f);
    EXPECT_EQ(info.boundsMin[2], -9.0f);
    EXPECT_TRUE(info.problems.empty());
    EXPECT_NE(format_model_info("m", info).find("m: 3 vertices, 1 triangles"), std::string::npos);

    struct Case {
        const char* what;
        ModelFileContents contents;
        const char* problem;
    };
    // Each copy breaks one rule, so the problem reported can be traced to it: nx was the only
    // nonzero part of vertex 1's normal, and an ny of 2 makes vertex 0's normal twice unit length.
    ModelFileContents zeroNormal = contents, repeated = contents, notFinite = contents, longNormal = contents;
    zeroNormal.vertices[1].nx = 0;
    repeated.indices = {0, 1, 1};
    notFinite.vertices[2].z = std::nanf("");
    longNormal.vertices[0].ny = 2;
    for (const Case& c : {Case{"zero normal", zeroNormal, "zero normal"},
                          Case{"vertex twice", repeated, "use a vertex twice"},
                          Case{"not finite", notFinite, "not a finite number"},
                          Case{"long normal", longNormal, "not of unit length"},
                          Case{"truncated", contents, "too short"}}) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = encode_model_file(c.contents);
        if (std::string(c.what) == "truncated") b.pop_back();
        const ModelFileInfo found = inspect_model_file(b.data(), b.size());
        ASSERT_FALSE(found.problems.empty());
        const std::string report = format_model_info("m", found);
        EXPECT_NE(report.find(c.problem), std::string::npos) << report;
    }

    // Bytes after the model's data are counted but are no problem, while a single missing byte is
    // one.
    bytes.insert(bytes.end(), 5, 0xAB);
    info = inspect_model_file(bytes.data(), bytes.size());
    EXPECT_EQ(info.trailingBytes, 5u);
    EXPECT_TRUE(info.problems.empty());
}

}  // namespace
