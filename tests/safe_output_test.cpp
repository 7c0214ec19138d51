// The safe output helpers the tools share: an input is never taken for an
// output, any file name the system takes can be written, and a failure says
// the system's reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/safe_output.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path)
{
    // Binary mode gives the bytes as they are stored. A file that cannot be opened reads as an
    // empty string, so a missing output shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory iterator gives its entries in no set order, so the names are sorted before they
    // are compared with a list.
    std::sort(names.begin(), names.end());
    return names;
}

class SafeOutput : public testing::Test {
protected:
    void SetUp() override
    {
        // The process number in the name keeps test processes that run at the same time out of
        // each other's folders.
        root = fs::path(testing::TempDir()) / ("qel-safe-output-" + std::to_string(getpid()));
        // A run that ended before TearDown can leave this folder behind; its old links would make
        // create_hard_link and create_symlink throw, as both refuse a name already there.
        fs::remove_all(root);
        fs::create_directories(root / "sub");
    }
    void TearDown() override { fs::remove_all(root); }
    std::string at(const std::string& name) const { return (root / name).string(); }
    fs::path root;
};

TEST_F(SafeOutput, AnInputUnderAnyNameIsRefused)
{
    std::ofstream(root / "in.obj") << "v 0 0 0\n";
    std::ofstream(root / "twin.obj") << "v 0 0 0\n";  // the same bytes, another file
    fs::create_hard_link(root / "in.obj", root / "hard.obj");
    // A relative target is resolved from the link's own folder, so this reaches root's in.obj
    // whatever the working directory is.
    fs::create_symlink("in.obj", root / "soft.obj");
    fs::create_symlink("gone.obj", root / "dangling.obj");
    const struct {
        std::string output, input;
        bool refused;
    } cases[] = {
        {at("in.obj"), at("in.obj"), true},
        {at("sub/../in.obj"), at("in.obj"), true},  // another spelling of the name
        {at("hard.obj"), at("in.obj"), true},
        {at("soft.obj"), at("in.obj"), true},
        {at("in.obj"), at("soft.obj"), true},  // an input named through a symlink
        {at("twin.obj"), at("in.obj"), false},
        {at("new.obj"), at("in.obj"), false},
        {at("dangling.obj"), at("in.obj"), false},
        {at("in.obj"), at("missing.obj"), false},
    };
    for (const auto& c : cases) {
        // The first input, twin.objx, does not exist, so the check has to get past an input it
        // cannot find and still compare the second one.
        const std::string said = output_overwrites_input(c.output, {at("twin.obj") + "x", c.input});
        EXPECT_EQ(said.empty(), !c.refused) << c.output << " from " << c.input << ": " << said;
    }
    // The message names the input that matched, here the second one, and gives both paths as the
    // caller spelled them.
    EXPECT_EQ(output_overwrites_input(at("hard.obj"), {at("sub"), at("in.obj")}),
              at("hard.obj") + ": is the same file as the input " + at("in.obj") + "; refusing to overwrite it");
    EXPECT_EQ(output_overwrites_input(at("in.obj"), {}), "");
}

TEST_F(SafeOutput, NamesAsLongAsTheSystemTakesAreWritten)
{
    // The temporary is made beside the file under a short name of its own,
    // whatever the length of the file's name (up to NAME_MAX, 255).
    for (const size_t length : {239, 248, 255}) {
        const std::string name(length, 'm');
        const std::string path = at("sub/" + name);
        std::string why;
        EXPECT_TRUE(write_file_atomically(path, {'a'}, &why)) << length << ": " << why;
        EXPECT_EQ(read_text(path), "a") << length;
        // Each way of writing starts with no file at the path and writes its own letter, so the
        // text read back cannot come from the one before.
        fs::remove(path);
        EXPECT_EQ(write_new_file(path, {'b'}), NewFile::Written) << length;
        EXPECT_EQ(read_text(path), "b") << length;
        fs::remove(path);
        OutputFolder folder;
        std::string error;
        ASSERT_TRUE(folder.open(root.string(), error)) << error;
        EXPECT_TRUE(folder.writeFile("sub/" + name, reinterpret_cast<const uint8_t*>("c"), 1, error)) << error;
        EXPECT_EQ(read_text(path), "c") << length;
        EXPECT_EQ(names_in(root / "sub"), std::vector<std::string>{name}) << length;  // no temporary left
        fs::remove(path);
        std::string temporary;
        ASSERT_TRUE(make_temporary_beside(path, temporary)) << length;
        // A rename replaces a file in one step only within one file system, so the temporary has
        // to be in the target's own folder.
        EXPECT_EQ(fs::path(temporary).parent_path(), root / "sub") << temporary;
        fs::remove(temporary);
    }
}

TEST_F(SafeOutput, AFailedWriteSaysTheSystemsReason)
{
    fs::create_directories(root / "folder");
    const struct {
        std::string path, why;
    } cases[] = {
        {"/nonexistent/a.png", "No such file or directory"},
        {at("folder"), "Is a directory"},
        {at("sub/") + std::string(256, 'l'), "File name too long"},  // the name itself, not its temporary
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(write_file_atomically(c.path, {'x'}, &why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    // The name of 256 characters fails in this folder, so an empty list shows that the attempt
    // left no temporary behind.
    EXPECT_EQ(names_in(root / "sub"), std::vector<std::string>{});
    EXPECT_EQ(names_in(root / "folder"), std::vector<std::string>{});
}

}  // namespace
