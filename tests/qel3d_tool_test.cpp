/*
 * Runs the built qel3d and qel-check programs on small files and checks their exit status, their
 * messages and what they leave on disk. Each test writes its input into a scratch folder made by
 * the fixture, starts a tool through the shell and searches or compares the text it printed. The
 * folder is removed afterwards, whatever the outcome of the checks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/scramble.h"
#include "archive/zip_writer.h"
#include "models/model_file.h"
#include "models/sphere_mesh.h"
#include "run_command.h"

namespace fs = std::filesystem;

// The qel3d tool and the model lines of qel-check, run as programs.

namespace {


class Qel3dTool : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        root = fs::temp_directory_path() / ("qel3d_test_" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string path(const char* name) const { return (root / name).string(); }
    void write(const char* name, const std::string& bytes) const
    {
        std::ofstream(root / name, std::ios::binary) << bytes;
    }

    fs::path root;
};

TEST_F(Qel3dTool, ConvertsAnObjAndDescribesTheResult)
{
    // One face of four corners has to come out as two triangles. The corners differ on all three
    // axes, so the ranges printed by info below can be checked for each axis.
    write("tri.obj", "v 0 0 0\nv 4 0 0\nv 0 2 -1\nv 4 2 -1\nf 1 2 4 3\n");
    const CommandRun convert = run_tool("qel3d from-obj " + path("tri.obj") + " " + path("tri.qel3d"));
    EXPECT_EQ(convert.status, 0);
    EXPECT_NE(convert.out.find("4 vertices, 2 triangles"), std::string::npos) << convert.out;
    EXPECT_EQ(fs::file_size(root / "tri.qel3d"), model_file_size(4, 2));

    const CommandRun info = run_tool("qel3d info " + path("tri.qel3d"));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("4 vertices, 2 triangles"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("x 0 .. 4, y 0 .. 2, z -1 .. 0"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("no problems"), std::string::npos) << info.out;

    // The face names vertices 2 and 3 but only one exists. The conversion has to fail without
    // leaving an output file.
    write("bad.obj", "v 0 0 0\nf 1 2 3\n");
    EXPECT_EQ(run_tool("qel3d from-obj " + path("bad.obj") + " " + path("bad.qel3d")).status, 1);
    EXPECT_FALSE(fs::exists(root / "bad.qel3d"));
    // The length is given because the bytes hold NULs, at the first of which a plain C string
    // would end.
    write("short.qel3d", std::string("\x02\0\0\0", 4));
    const CommandRun shortInfo = run_tool("qel3d info " + path("short.qel3d"));
    // Status 2 means the file was read but has a problem; a missing file or missing arguments give
    // 1.
    EXPECT_EQ(shortInfo.status, 2);
    EXPECT_NE(shortInfo.out.find("problem: too short"), std::string::npos) << shortInfo.out;
    EXPECT_EQ(run_tool("qel3d info " + path("nothere.qel3d")).status, 1);
    EXPECT_EQ(run_tool("qel3d").status, 1);
}

TEST_F(Qel3dTool, RefusesToOverwriteTheObjAndSaysWhyItCannotWrite)
{
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    write("in.obj", obj);
    // Three names for one file: its own, a hard link and a symbolic link. Comparing the path texts
    // would catch only the first, so the tool has to compare the files themselves.
    fs::create_hard_link(root / "in.obj", root / "hard.obj");
    fs::create_symlink(root / "in.obj", root / "soft.qel3d");
    for (const char* output : {"in.obj", "hard.obj", "soft.qel3d"}) {
        // The order of the redirections matters: standard error first goes where standard output
        // went, then standard output is dropped, which leaves only the errors in run.out.
        const CommandRun run =
            run_command(std::string(QEL_BINARY_DIR) + "/tools/qel3d from-obj " + path("in.obj") + " " + path(output) +
                        " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.out, "qel3d: " + path(output) + ": is the same file as the input " + path("in.obj") +
                               "; refusing to overwrite it\n")
            << output;
        // The input is read back after each run, since a tool that opened its output before
        // comparing would already have emptied it.
        std::ifstream in(root / "in.obj", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), obj) << output;
    }
    EXPECT_TRUE(fs::is_symlink(root / "soft.qel3d"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3);  // nothing left beside

    const CommandRun unwritable = run_command(std::string(QEL_BINARY_DIR) + "/tools/qel3d from-obj " + path("in.obj") +
                                              " /nonexistent/o 2>&1 >/dev/null");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, "qel3d: cannot write /nonexistent/o: No such file or directory\n");
}

TEST_F(Qel3dTool, CheckReportsTheArchiveModels)
{
    // A sphere of 3 by 4 parts gives (3 + 1) × (4 + 1) = 20 vertices and 3 × 4 × 2 = 24 triangles,
    // the counts expected below.
    const std::vector<uint8_t> sphere = encode_model_file(sphere_mesh(3, 4, 10.0f));
    std::vector<uint8_t> zip = build_zip({{"script.qel", {}},
                                          {"trumpet.qel3d", sphere},
                                          {"duck.qel3d", {1, 0, 0, 0, 0, 0, 0, 0}}});
    descramble(zip.data(), static_cast<uint32_t>(zip.size()));
    ASSERT_TRUE(write_file_atomically(path("demo.qel"), zip));
    const CommandRun check = run_tool("qel-check " + path("demo.qel"));
    EXPECT_EQ(check.status, 2);  // no music: the demo would not start
    // The three models cover the three outcomes: one whole, one not in the archive at all, and one
    // of just 8 bytes. The last two are reported as warnings, and neither keeps the others from
    // being reported.
    EXPECT_NE(check.out.find("model trumpet.qel3d: 20 vertices, 24 triangles"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("warning: squiddly.qel3d: missing from the archive"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("warning: duck.qel3d: too short"), std::string::npos) << check.out;
}

}  // namespace
