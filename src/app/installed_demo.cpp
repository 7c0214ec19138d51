/*
 * Builds a one-line hint from two file checks.
 */
#include "app/installed_demo.h"

#include <filesystem>
#include <system_error>

std::string installed_demo_hint(const std::string& archivePath, const std::string& installedArchive)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // With an error_code a failed check gives false instead of throwing, so it counts as absent.
    if (installedArchive.empty() || fs::exists(archivePath, error)) return {};
    if (!fs::is_regular_file(installedArchive, error)) return {};
    return "the installed demo plays with: qel --archive " + installedArchive;
}
