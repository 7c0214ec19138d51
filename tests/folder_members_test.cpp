/*
 * Runs the same member names past two sources, a folder read straight from disk and the archive
 * the pack tool makes from it, and requires equal answers, then pins down how the folder source
 * explains its failures. The trees are built under the temporary directory with the process id in
 * their names, so test processes running side by side do not share files. Both sources are asked
 * through one helper that turns the raw buffer into a comparable value. The second test depends on
 * its order: the folder listing is kept between fetches, so each change on disk is made at a
 * chosen point before or after the refresh.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/folder_members.h"
#include "deep_folder.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {

struct Fetched {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

// The buffer a source hands out belongs to the caller and is released with std::free, so it is
// copied first. An empty member and a failed fetch can both leave bytes empty; ok is what tells
// them apart.
Fetched fetch(MemberSource& source, const char* name)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    Fetched result;
    result.ok = source.fetch(name, &data, &size);
    if (data) result.bytes.assign(data, data + size);
    std::free(data);
    return result;
}

// Opening a file does not create its parent folders, so they are made first. The unnamed stream
// closes at the end of its statement, which puts the text on disk before the caller goes on.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A folder, and the archive qelpack packs from it, answer every name alike.
TEST(FolderMembers, AnswerEveryNameAsTheArchivePackedFromThem)
{
    const fs::path root = fs::temp_directory_path() / ("qel-folder-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path folder = root / "demo";
    write(folder / "script.qel", "effect putpic 0 10 Logo.PNG 0 0 (0,0) w=1,h=1\n");
    write(folder / "Logo.PNG", "logo bytes");
    write(folder / "cards/Title.png", "title bytes");
    write(folder / "cards/deep/er.jpg", "deeper bytes");
    write(folder / "empty.bin", "");
    // Names that differ only in case: the one packed first wins in both.
    write(folder / "Twin.txt", "upper twin");
    // Needs a file system that tells case apart: elsewhere this write would replace Twin.txt and
    // both names would read "lower twin".
    write(folder / "twin.txt", "lower twin");
    fs::create_directories(folder / "nothing");
    // The same file name is left out at the top of the folder but packed from clips, so the table
    // below shows that the exception goes by the whole member name, not by its last part.
    write(folder / "video.avi", "frames beside the archive");
    write(folder / "clips/video.avi", "a member like any other");
    const std::string archivePath = (root / "we_rule.qel").string();
    // Packing comes after the last write, and the archive lies beside demo, not inside it, so it
    // cannot become a member of itself.
    ASSERT_EQ(run_tool("qelpack pack " + archivePath + " " + folder.string()).status, 0);

    LoadedArchive archive;
    ASSERT_TRUE(archive.open(archivePath.c_str()));
    FolderMembers unpacked(folder.string());

    const struct {
        const char* name;
        const char* bytes;  // null: not found
    } cases[] = {
        {"script.qel", "effect putpic 0 10 Logo.PNG 0 0 (0,0) w=1,h=1\n"},
        {"SCRIPT.QEL", "effect putpic 0 10 Logo.PNG 0 0 (0,0) w=1,h=1\n"},
        {"logo.png", "logo bytes"},
        {"cards\\title.PNG", "title bytes"},
        {"CARDS\\DEEP\\ER.JPG", "deeper bytes"},
        {"cards/Title.png", nullptr},  // folders take '\' in member names
        {"cards\\deep/er.jpg", nullptr},
        {"empty.bin", ""},
        {"TWIN.TXT", "upper twin"},
        {"twin.txt", "upper twin"},
        {"Title.png", nullptr},
        {"cards", nullptr},
        {"nothing", nullptr},
        {"", nullptr},
        {"missing.png", nullptr},
        {"video.avi", nullptr},
        {"clips\\VIDEO.avi", "a member like any other"},
    };
    for (const auto& c : cases) {
        const Fetched fromArchive = fetch(archive.archive, c.name);
        const Fetched fromFolder = fetch(unpacked, c.name);
        // The folder is checked against the table and the archive against the folder, so together
        // the checks hold the archive to the table too.
        EXPECT_EQ(fromFolder.ok, c.bytes != nullptr) << c.name;
        EXPECT_EQ(fromArchive.ok, fromFolder.ok) << c.name;
        EXPECT_EQ(fromArchive.bytes, fromFolder.bytes) << c.name;
        // A null pointer must not reach the string comparison, which reads up to a terminating
        // zero.
        if (c.bytes) {
            EXPECT_EQ(std::string(fromFolder.bytes.begin(), fromFolder.bytes.end()), c.bytes) << c.name;
        }
    }
    // The lookup takes a member name in any case and gives back the path as spelled on disk, with
    // '/' between its parts.
    EXPECT_EQ(unpacked.find("cards\\TITLE.png"), "cards/Title.png");
    fs::remove_all(root);
}

// A fetch that fails says why in the folder's own terms, and the folder is
// walked once for any number of fetches, until it is told it changed.
TEST(FolderMembers, NameTheRealCauseAndWalkTheFolderOnce)
{
    const fs::path root = fs::temp_directory_path() / ("qel-folder-causes-" + std::to_string(getpid()));
    fs::remove_all(root);
    write(root / "cards/star.png", "star");
    write(root / "outside.png", "outside");
    // The target exists and could be read, so the refusal can only come from the link itself.
    fs::create_symlink(root / "outside.png", root / "link.png");
    // Opening a FIFO for reading normally blocks until a writer appears. A fetch that opened it
    // before checking its type would hang here.
    ASSERT_EQ(mkfifo((root / "pipe.png").c_str(), 0644), 0);
    const std::string deep = make_too_deep(root);

    FolderMembers folder(root.string());
    const struct {
        const char* name;
        const char* says;  // a part of the problem's text
    } cases[] = {
        {"nothing.png", "missing"},
        {"cards/star.png", "separated by '\\', not '/' (cards\\star.png)"},
        {"link.png", "link.png is a symlink, which is never followed"},
        {"pipe.png", "pipe.png: not a regular file: it is a FIFO"},  // and does not wait for a writer
        {"cards", "missing"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(fetch(folder, c.name).ok) << c.name;
        EXPECT_NE(folder.lastProblemText().find(c.says), std::string::npos) << c.name << ": " << folder.lastProblemText();
    }
    // The folder below that cannot be listed is named, path and reason.
    std::string deepest;
    // The same folder name is repeated for 30 levels, giving a member name below the point where
    // listing breaks off.
    for (int level = 0; level < 30; ++level) deepest += deep + "\\";
    EXPECT_FALSE(fetch(folder, (deepest + "deep.png").c_str()).ok);
    EXPECT_NE(folder.lastProblemText().find("cannot be listed: File name too long"), std::string::npos)
        << folder.lastProblemText();
    EXPECT_NE(folder.lastProblemText().find((root / deep / deep).string()), std::string::npos);
    // ...and stops nothing else.
    EXPECT_TRUE(fetch(folder, "cards\\star.png").ok);
    // Seven fetches have been made by now, six failed and one good, all answered from a single
    // walk.
    EXPECT_EQ(folder.walks(), 1);

    // A file that went without the folder being told is missing, not unreadable.
    fs::remove(root / "cards/star.png");
    // The kept listing still names star.png, so the failure shows up only when the file itself is
    // opened.
    EXPECT_FALSE(fetch(folder, "cards\\star.png").ok);
    EXPECT_EQ(folder.lastProblem(), MemberProblem::Missing);
    write(root / "new.png", "new");
    // A new file stays unknown until refresh, because a failed lookup does not start another walk.
    EXPECT_FALSE(fetch(folder, "new.png").ok);
    folder.refresh();
    EXPECT_TRUE(fetch(folder, "new.png").ok);
    EXPECT_EQ(folder.walks(), 2);

    // Packing never leaves out what it could not list: it says where.
    std::vector<std::string> files;
    std::string error;
    EXPECT_FALSE(list_folder_files(root.string(), files, &error));
    EXPECT_NE(error.find("cannot list " + (root / deep).string()), std::string::npos) << error;
    // The shell joins standard error to standard output, so the tool's complaint ends up in
    // pack.out.
    const CommandRun pack = run_command(std::string(QEL_BINARY_DIR) + "/tools/qelpack pack " +
                                        (root.string() + ".qel") + " " + root.string() + " 2>&1");
    EXPECT_EQ(pack.status, 1) << pack.out;
    EXPECT_NE(pack.out.find("File name too long"), std::string::npos) << pack.out;

    // The tree is too deep for calls that take a full path, so its removal is left to rm.
    std::system(("rm -rf " + root.string()).c_str());
}

TEST(FolderMembers, AFolderThatIsNotThereHasNoMembers)
{
    // Constructing on a missing path is allowed; the failure appears at the first fetch.
    FolderMembers nowhere("/nonexistent/qel-demo");
    EXPECT_FALSE(fetch(nowhere, "script.qel").ok);
    std::vector<std::string> files;
    std::string error;
    EXPECT_FALSE(list_folder_files("/nonexistent/qel-demo", files, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
