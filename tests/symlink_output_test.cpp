// Writing never goes through a symlink: not one planted in the folder being
// unpacked into, not one under a temporary name, not one in a folder being
// packed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/safe_output.h"
#include "demo_archive_fixture.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {

// Opening follows links, so this returns whatever file a name leads to. A file that can't be
// opened gives an empty string, which fails a comparison with real text.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text)
{
    // The parents are made first because a stream creates files but not folders. Folders that are
    // already there are no error.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Standard error of a tool run, standard output dropped.
CommandRun run_tool_errors(const std::string& arguments)
{
    // The order of the redirections matters: standard error is first pointed at the captured
    // output, and only then is standard output dropped. The other way round both would be
    // discarded.
    return run_command(std::string(QEL_BINARY_DIR) + "/tools/" + arguments + " 2>&1 >/dev/null");
}

class SymlinkOutput : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's folder.
        root = fs::path(testing::TempDir()) / ("qel-symlinks-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "outside");
        // The file the planted links lead to: a write through any link to it would replace this
        // text, so the tests read it back afterwards.
        write_text(victim(), "precious");
    }
    // Removing the tree deletes the links themselves and doesn't descend through them.
    void TearDown() override { fs::remove_all(root); }
    fs::path victim() const { return root / "outside/victim.txt"; }
    fs::path root;
};

TEST_F(SymlinkOutput, UnpackRefusesSymlinksInTheTarget)
{
    const std::string archive = (root / "a.qel").string();
    // One member lies below a linked folder, one has a link at its own name, and one has nothing
    // in its way.
    ASSERT_TRUE(write_demo_archive(archive, build_zip({{"pics/a.png", {'p'}}, {"fine.txt", {'f'}}, {"b.txt", {'b'}}})));
    const fs::path out = root / "out";
    fs::create_directories(out);
    fs::create_directory_symlink(root / "outside", out / "pics");  // a folder on the way
    fs::create_symlink(victim(), out / "fine.txt");                // the target name itself

    const CommandRun unpack = run_tool_errors("qelpack unpack " + archive + " " + out.string());
    // The status reports the refusal even though the other two members are still unpacked, as the
    // checks below show.
    EXPECT_EQ(unpack.status, 1);
    // The message names the link "pics", not the member "pics/a.png". It is the whole of standard
    // error, so replacing the link at fine.txt is silent.
    EXPECT_EQ(unpack.out, "qelpack: " + out.string() + ": pics: is a symlink; refusing to write through it\n");
    EXPECT_FALSE(fs::exists(root / "outside/a.png"));
    EXPECT_EQ(read_text(victim()), "precious");
    // A link at the final name is replaced by a file, not refused. This has to be asked
    // separately, since read_text would follow a link.
    EXPECT_FALSE(fs::is_symlink(out / "fine.txt"));
    EXPECT_EQ(read_text(out / "fine.txt"), "f");
    EXPECT_EQ(read_text(out / "b.txt"), "b");
}

TEST_F(SymlinkOutput, UnpackRefusesATargetThatIsASymlink)
{
    const std::string archive = (root / "a.qel").string();
    ASSERT_TRUE(write_demo_archive(archive, build_zip({{"fine.txt", {'f'}}})));
    fs::create_directory_symlink(root / "outside", root / "tlink");
    // With a trailing slash the system resolves the link to its folder, so a check of the name as
    // typed would see a plain directory. Both spellings must be refused.
    for (const std::string target : {"tlink", "tlink/"}) {
        const std::string named = (root / target).string();
        const CommandRun unpack = run_tool_errors("qelpack unpack " + archive + " " + named);
        EXPECT_EQ(unpack.status, 1);
        EXPECT_EQ(unpack.out, "qelpack: " + named + ": is a symlink; refusing to write through it\n");
    }
    EXPECT_FALSE(fs::exists(root / "outside/fine.txt"));
}

TEST_F(SymlinkOutput, PlantedTemporaryNamesAreNotFollowed)
{
    const fs::path target = root / "out.bin";
    for (const char* planted : {".partial", ".tmp"}) {
        fs::create_symlink(victim(), target.string() + planted);
    }
    // The planted links must not make the write fail either; they are only not followed.
    ASSERT_TRUE(write_file_atomically(target.string(), {'n', 'e', 'w'}));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(read_text(victim()), "precious");

    // The tools that write through a temporary: packing, and the model converter.
    write_text(root / "in/a.txt", "a");
    // The link sits where the tool's temporary would go, and packing must still succeed.
    fs::create_symlink(victim(), root / "packed.qel.partial");
    EXPECT_EQ(run_tool_errors("qelpack pack " + (root / "packed.qel").string() + " " + (root / "in").string()).status, 0);
    write_text(root / "tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    fs::create_symlink(victim(), root / "tri.qel3d.partial");
    EXPECT_EQ(run_tool_errors("qel3d from-obj " + (root / "tri.obj").string() + " " + (root / "tri.qel3d").string()).status,
              0);
    EXPECT_EQ(read_text(victim()), "precious");
    EXPECT_TRUE(fs::is_regular_file(root / "packed.qel"));
    EXPECT_TRUE(fs::is_regular_file(root / "tri.qel3d"));
}

TEST_F(SymlinkOutput, PackSkipsSymlinksAndSaysWhich)
{
    write_text(root / "in/script.qel", "effect putpic 0 1 a.png 1 0\n");
    fs::create_symlink(victim(), root / "in/stolen.txt");
    fs::create_directory_symlink(root / "outside", root / "in/elsewhere");
    const std::string archive = (root / "packed.qel").string();
    const CommandRun pack = run_tool_errors("qelpack pack " + archive + " " + (root / "in").string());
    EXPECT_EQ(pack.status, 0);
    // Only the text before the summary line is compared. The links are reported in name order,
    // "elsewhere" before "stolen.txt".
    EXPECT_EQ(pack.out.substr(0, pack.out.find("qelpack: 1 members")),
              "qelpack: skipped symlink " + (root / "in/elsewhere").string() + "\n" +
                  "qelpack: skipped symlink " + (root / "in/stolen.txt").string() + "\n");
    // 28 is the size in bytes of the one-line script, its newline included.
    EXPECT_EQ(run_tool("qelpack list " + archive).out, "28\tscript.qel\n");
}

}  // namespace
