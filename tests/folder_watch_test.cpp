#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/folder_watch.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(FolderWatch, SeesWritesRenamesAndNewFolders)
{
    const fs::path root = fs::path(testing::TempDir()) / ("qel-watch-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "old");
    std::ofstream(root / "script.qel") << "before";
    FolderWatch watch;
    ASSERT_TRUE(watch.start(root.string(), nullptr));
    EXPECT_TRUE(watch.takeChanges().empty());

    // Written twice: one change.
    std::ofstream(root / "script.qel") << "one";
    std::ofstream(root / "script.qel") << "two";
    EXPECT_EQ(watch.takeChanges(), std::vector<std::string>{"script.qel"});

    // An editor's save: a temporary file renamed over the old one.
    std::ofstream(root / "old/.tex.png.tmp") << "pixels";
    fs::rename(root / "old/.tex.png.tmp", root / "old/tex.png");
    EXPECT_TRUE(has(watch.takeChanges(), "old/tex.png"));

    // A folder made after the start: what is in it, and what comes later.
    fs::create_directories(root / "new/deeper");
    std::ofstream(root / "new/deeper/a.png") << "a";
    EXPECT_TRUE(has(watch.takeChanges(), "new/deeper/a.png"));
    std::ofstream(root / "new/deeper/b.png") << "b";
    EXPECT_EQ(watch.takeChanges(), std::vector<std::string>{"new/deeper/b.png"});

    // Removed or moved away: gone, and no change of anything that can be
    // loaded; gone and back in one look: changed only.
    std::vector<std::string> gone;
    fs::remove(root / "script.qel");
    fs::rename(root / "old/tex.png", root / "old/tex2.png");
    EXPECT_EQ(watch.takeChanges(&gone), std::vector<std::string>{"old/tex2.png"});
    EXPECT_EQ(gone, (std::vector<std::string>{"script.qel", "old/tex.png"}));
    fs::remove(root / "old/tex2.png");
    std::ofstream(root / "old/tex2.png") << "again";
    EXPECT_EQ(watch.takeChanges(&gone), std::vector<std::string>{"old/tex2.png"});
    EXPECT_TRUE(gone.empty());
    fs::remove(root / "new/deeper/a.png");
    EXPECT_TRUE(watch.takeChanges().empty());  // let go without a list for it
    EXPECT_TRUE(watch.takeChanges(&gone).empty());
    EXPECT_TRUE(gone.empty());
    fs::remove_all(root);
}

TEST(FolderWatch, WithoutSubfoldersSeesOnlyTheFolderItself)
{
    const fs::path root = fs::path(testing::TempDir()) / ("qel-watch-flat-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "below");
    FolderWatch watch;
    ASSERT_TRUE(watch.start(root.string(), nullptr, false));

    std::ofstream(root / "below/a.png") << "a";
    fs::create_directories(root / "new");
    std::ofstream(root / "new/b.png") << "b";
    std::ofstream(root / "clip.avi") << "frames";
    // The last argument of start turned subfolders off. Files in below, which was there already,
    // and in new, made later, both stay unreported, and so does the making of new itself.
    EXPECT_EQ(watch.takeChanges(), std::vector<std::string>{"clip.avi"});
    fs::remove_all(root);
}

// The folder is watched by its path: removed and made again, or moved away
// and replaced, the watch follows the path and counts every file as changed.
TEST(FolderWatch, FollowsItsPathWhenTheFolderIsReplaced)
{
    const fs::path root = fs::path(testing::TempDir()) / ("qel-watch-path-" + std::to_string(getpid()));
    // A sibling of root is on the same file system, so the rename works, and it lies outside the
    // watched path.
    const fs::path moved = root.string() + ".old";
    fs::remove_all(root);
    fs::remove_all(moved);
    fs::create_directories(root / "pics");
    std::ofstream(root / "script.qel") << "first";
    FolderWatch watch;
    ASSERT_TRUE(watch.start(root.string(), nullptr));

    const struct {
        const char* how;
        void (*away)(const fs::path& root, const fs::path& moved);
    } cases[] = {
        {"removed", [](const fs::path& r, const fs::path&) { fs::remove_all(r); }},
        {"moved away", [](const fs::path& r, const fs::path& m) { fs::rename(r, m); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The count runs on through both cases, so each takes its own starting value: 0 for the
        // first, then 2 after the two losses there.
        const int gone = watch.timesGone();
        c.away(root, moved);
        EXPECT_TRUE(watch.takeChanges().empty());
        EXPECT_TRUE(watch.lost());
        EXPECT_EQ(watch.timesGone(), gone + 1);
        EXPECT_TRUE(watch.takeChanges().empty());  // nothing there yet
        // A second look at a missing folder must not count as another loss; the later check for
        // gone + 2 would fail if it did.
        EXPECT_TRUE(watch.lost());

        fs::create_directories(root / "pics");
        std::ofstream(root / "script.qel") << "second";
        std::ofstream(root / "pics/a.png") << "a";
        std::vector<std::string> changes = watch.takeChanges();
        // No order is promised for the reported paths, so they are sorted before comparing.
        std::sort(changes.begin(), changes.end());
        EXPECT_EQ(changes, (std::vector<std::string>{"pics/a.png", "script.qel"}));
        EXPECT_FALSE(watch.lost());

        // Gone and back between two looks: seen gone, and watched anew.
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "script.qel") << "third";
        EXPECT_EQ(watch.takeChanges(), std::vector<std::string>{"script.qel"});
        // By the time of the look the folder is back, so lost alone could not show that it had
        // been away; the counter does.
        EXPECT_EQ(watch.timesGone(), gone + 2);
        EXPECT_FALSE(watch.lost());
        fs::create_directories(root / "pics");

        // Watched anew, the old folder no more.
        if (fs::exists(moved)) std::ofstream(moved / "script.qel") << "old";
        std::ofstream(root / "pics/b.png") << "b";
        // In the moved case script.qel was just written in the old folder too. A watch still tied
        // to that directory, and not to the path, would report it here.
        EXPECT_EQ(watch.takeChanges(), std::vector<std::string>{"pics/b.png"});
        // Frees the name for the next rename. Where nothing was moved this does nothing, and root
        // stays in place for the next case to take away.
        fs::remove_all(moved);
    }
    fs::remove_all(root);
}

TEST(FolderWatch, RefusesAFolderThatIsNotThere)
{
    FolderWatch watch;
    std::string error;
    EXPECT_FALSE(watch.start("/nonexistent/qel-watch", &error));
    EXPECT_FALSE(error.empty());
    // After a failed start the object can still be asked, and it has nothing to tell.
    EXPECT_TRUE(watch.takeChanges().empty());
}

}  // namespace
