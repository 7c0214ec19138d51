#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/folder_watch.h"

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

    // Removing is no change of anything that can be loaded.
    fs::remove(root / "script.qel");
    EXPECT_TRUE(watch.takeChanges().empty());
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
    EXPECT_EQ(watch.takeChanges(), std::vector<std::string>{"clip.avi"});
    fs::remove_all(root);
}

TEST(FolderWatch, RefusesAFolderThatIsNotThere)
{
    FolderWatch watch;
    std::string error;
    EXPECT_FALSE(watch.start("/nonexistent/qel-watch", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(watch.takeChanges().empty());
}

}  // namespace
