#pragma once

#include <string>

// The line that points a viewer to the demo installed with the program
// ("the installed demo plays with: qel --archive /usr/share/qel/we_rule.qel"),
// for when the archive asked for is not there. Empty when the archive exists,
// when no installed demo does, or when the installed one is the one missing.
std::string installed_demo_hint(const std::string& archivePath, const std::string& installedArchive);
