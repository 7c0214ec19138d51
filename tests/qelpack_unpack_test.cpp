// qelpack unpack writes what the demo reads from an archive, and nothing
// more: members the demo never reaches are refused by name, and so are
// archives that would unpack to far more than they hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "demo_archive_fixture.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Standard error of a tool run, standard output dropped.
CommandRun run_tool_errors(const std::string& arguments)
{
    return run_command(std::string(QEL_BINARY_DIR) + "/tools/" + arguments + " 2>&1 >/dev/null");
}

// The zip with each '?' of the name marked turned into a NUL, in its local
// header and its directory record.
std::vector<uint8_t> with_nul_in_name(std::vector<uint8_t> zip, const std::string& marked)
{
    std::string name = marked;
    std::replace(name.begin(), name.end(), '?', '\0');
    const std::string text(zip.begin(), zip.end());
    for (size_t at = text.find(marked); at != std::string::npos; at = text.find(marked, at + 1)) {
        std::copy(name.begin(), name.end(), zip.begin() + static_cast<long>(at));
    }
    return zip;
}

uint32_t u32_at(const std::vector<uint8_t>& zip, size_t at)
{
    return zip[at] | zip[at + 1] << 8 | zip[at + 2] << 16 | static_cast<uint32_t>(zip[at + 3]) << 24;
}

// The directory records pointed at the local header of the first member
// from the second to the last: all of them then unpack the first member's
// bytes, as in a zip bomb. The members must hold equal bytes under names of
// one length, so that every record agrees with that header.
std::vector<uint8_t> sharing_first_data(std::vector<uint8_t> zip, size_t last)
{
    const size_t end = zip.size() - 22;  // no archive comment
    size_t record = u32_at(zip, end + 16);
    const uint32_t firstHeader = u32_at(zip, record + 42);
    for (size_t i = 0; i <= last; ++i) {
        for (int b = 0; b < 4; ++b) zip[record + 42 + b] = static_cast<uint8_t>(firstHeader >> (8 * b));
        record += 46 + (zip[record + 28] | zip[record + 29] << 8) + (zip[record + 30] | zip[record + 31] << 8) +
                  (zip[record + 32] | zip[record + 33] << 8);
    }
    return zip;
}

class QelpackUnpack : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(testing::TempDir()) / ("qel-unpack-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string archive() const { return (root / "a.qel").string(); }
    fs::path out() const { return root / "out"; }
    fs::path root;
};

TEST_F(QelpackUnpack, WritesWhatTheDemoReadsAndPacksBackAlike)
{
    std::string deep;  // a folder 75 levels deep: a name of 305 bytes
    for (int level = 0; level < 75; ++level) deep += "ddd/";
    deep += "f.txt";
    const std::string script = "effect putpic 0 10 a.png 1 0\neffect putpic 10 20 a.png 1 0\n";
    std::vector<uint8_t> zip = build_zip({{"musikk.mp3", bytes_of("bad")},
                                          {"script.qel", bytes_of(script)},
                                          {"musikk.mp3", bytes_of("good")},
                                          {"Script.QEL", bytes_of("effect putpic 0 1 b.png 1 0\n")},
                                          {"script.qel?x", bytes_of("effect putpic 0 1 c.png 1 0\n")},
                                          {"a\\b.txt", bytes_of("backslash")},
                                          {"a/b.txt", bytes_of("slash")},
                                          {deep, bytes_of("deep")},
                                          {"video.avi", bytes_of("not read")}});
    ASSERT_TRUE(write_demo_archive(archive(), with_nul_in_name(zip, "script.qel?x")));

    const CommandRun unpack = run_tool_errors("qelpack unpack " + archive() + " " + out().string());
    EXPECT_EQ(unpack.status, 1);
    EXPECT_EQ(unpack.out,
              "qelpack: refusing member musikk.mp3: the demo reads the member musikk.mp3, packed before it, by that name\n"
              "qelpack: refusing member Script.QEL: the demo reads the member script.qel, packed before it, by that name\n"
              "qelpack: refusing member script.qel\\0x: a NUL byte in its name: the demo reads it as script.qel\n"
              "qelpack: refusing member a\\b.txt: the demo reads the member a\\b.txt, packed before it, by that name\n"
              "qelpack: refusing member video.avi: the demo reads the video from beside the archive, and packing "
              "leaves it out\n");
    EXPECT_EQ(read_text(out() / "musikk.mp3"), "bad");
    EXPECT_EQ(read_text(out() / "script.qel"), script);
    EXPECT_EQ(read_text(out() / "a/b.txt"), "backslash");
    EXPECT_EQ(read_text(out() / deep), "deep");
    EXPECT_FALSE(fs::exists(out() / "Script.QEL"));
    EXPECT_FALSE(fs::exists(out() / "video.avi"));

    // Packed again, the folder gives every member the demo reached, with
    // the same bytes, and nothing else.
    const std::string repackedPath = (root / "again.qel").string();
    ASSERT_EQ(run_tool("qelpack pack " + repackedPath + " " + out().string()).status, 0);
    LoadedArchive original;
    LoadedArchive repacked;
    ASSERT_TRUE(original.open(archive().c_str()));
    ASSERT_TRUE(repacked.open(repackedPath.c_str()));
    int reached = 0;
    for (int i = 0; i < original.archive.entryCount(); ++i) {
        ArchiveEntryInfo info;
        ASSERT_TRUE(original.archive.gotoIndex(i) && original.archive.currentEntryInfo(&info));
        if (original.archive.indexOf(info.name) != i || std::string(info.name) == "video.avi") continue;
        ++reached;
        uint8_t* before = nullptr;
        uint8_t* after = nullptr;
        uint32_t beforeSize = 0;
        uint32_t afterSize = 0;
        ASSERT_TRUE(original.archive.extractAt(i, &before, &beforeSize));
        EXPECT_TRUE(repacked.archive.extract(info.name, &after, &afterSize)) << info.name;
        EXPECT_EQ(std::string(before, before + beforeSize), std::string(after, after + afterSize)) << info.name;
        std::free(before);
        std::free(after);
    }
    EXPECT_EQ(repacked.archive.entryCount(), reached);
}

TEST_F(QelpackUnpack, RefusesMembersSharingTheirData)
{
    const std::vector<uint8_t> zeros(64 * 1024, 0);
    const std::vector<uint8_t> zip =
        build_zip({{"m0.bin", zeros}, {"m1.bin", zeros}, {"m2.bin", zeros}, {"ok.txt", bytes_of("ok")}});
    ASSERT_TRUE(write_demo_archive(archive(), sharing_first_data(zip, 2)));

    const CommandRun unpack = run_tool_errors("qelpack unpack " + archive() + " " + out().string());
    EXPECT_EQ(unpack.status, 1);
    EXPECT_EQ(unpack.out,
              "qelpack: refusing member m0.bin: its data overlaps that of member m1.bin\n"
              "qelpack: refusing member m1.bin: its data overlaps that of member m0.bin\n"
              "qelpack: refusing member m2.bin: its data overlaps that of member m0.bin\n");
    EXPECT_EQ(read_text(out() / "ok.txt"), "ok");
    for (const char* name : {"m0.bin", "m1.bin", "m2.bin"}) EXPECT_FALSE(fs::exists(out() / name)) << name;
}

TEST_F(QelpackUnpack, CapsWhatAnArchiveUnpacksToAtAMultipleOfItsSize)
{
    // 4 MiB of zeros in an archive of a few KB: a thousand times its size.
    const std::vector<uint8_t> zeros(1024 * 1024, 0);
    ASSERT_TRUE(write_demo_archive(archive(), build_zip({{"z0", zeros}, {"z1", zeros}, {"z2", zeros}, {"z3", zeros}})));
    const auto size = fs::file_size(archive());

    const CommandRun refused = run_tool_errors("qelpack unpack " + archive() + " " + out().string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "qelpack: " + archive() + ": refusing to unpack 4194304 bytes from " + std::to_string(size) +
                               ", more than 100 times the archive's size (--max-ratio sets the multiple)\n");
    EXPECT_FALSE(fs::exists(out()));

    EXPECT_EQ(run_tool("qelpack unpack --max-ratio 2000 " + archive() + " " + out().string()).status, 0);
    EXPECT_EQ(fs::file_size(out() / "z3"), zeros.size());

    // A demo of compressed music and pictures stays far below the default,
    // yet above its own size.
    const std::string demo = (root / "demo.qel").string();
    ASSERT_TRUE(write_demo_archive(demo, build_zip(small_demo_members())));
    EXPECT_EQ(run_tool("qelpack unpack " + demo + " " + (root / "demo").string()).status, 0);
    EXPECT_EQ(run_tool("qelpack unpack --max-ratio 1 " + demo + " " + (root / "demo1").string()).status, 1);
    EXPECT_EQ(run_tool("qelpack unpack --max-ratio 0 " + demo + " " + (root / "demo0").string()).status, 2);
}

}  // namespace
