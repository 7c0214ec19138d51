/*
 * Checks that installed_demo_hint suggests the installed archive only when the requested one is
 * absent and the installed path is a file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/installed_demo.h"

namespace fs = std::filesystem;

TEST(InstalledDemoHint, NamesTheInstalledArchiveOnlyWhenItCanHelp)
{
    // The process id keeps runs going on at the same time out of each other's folder.
    const fs::path folder = fs::path(testing::TempDir()) / ("qel-installed-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "share" / "a-folder.qel");
    const std::string here = (folder / "we_rule.qel").string();
    const std::string installed = (folder / "share" / "we_rule.qel").string();
    const std::string missing = (folder / "share" / "none.qel").string();
    const std::string notAFile = (folder / "share" / "a-folder.qel").string();
    // The temporary stream closes at the end of this statement, so the file exists before the hint
    // looks.
    std::ofstream(installed) << "archive";

    EXPECT_EQ(installed_demo_hint(here, installed), "the installed demo plays with: qel --archive " + installed);
    EXPECT_EQ(installed_demo_hint(here, missing), "");
    EXPECT_EQ(installed_demo_hint(here, notAFile), "");
    EXPECT_EQ(installed_demo_hint(here, ""), "");

    // The archive asked for is there (and failed for some other reason).
    std::ofstream(here) << "";
    // Even an empty file silences the hint.
    EXPECT_EQ(installed_demo_hint(here, installed), "");
    EXPECT_EQ(installed_demo_hint(installed, installed), "");
    fs::remove_all(folder);
}
