/*
 * Tests a bare file name against prefix and suffix patterns, then against three whole names, and
 * stops at the first match; it never looks at the disk.
 */
#include "archive/editor_leftovers.h"

#include "archive/names.h"

namespace {

bool ends_with(const std::string& text, const char* end)
{
    const std::string tail = end;
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool is_editor_leftover(const std::string& name)
{
    if (name.empty()) return false;
    // The size checks ask for something beside the markers: "~" alone and "##" do not match here,
    // while "a~" and "#a#" do.
    if (name.size() >= 2 && name.back() == '~') return true;
    if (name.size() >= 3 && name.front() == '#' && name.back() == '#') return true;
    if (name.size() >= 3 && name.compare(0, 2, ".#") == 0) return true;
    if (name.front() == '.') {
        for (const char* swap : {".swp", ".swo", ".swn", ".swx"}) {
            if (ends_with(name, swap)) return true;
        }
    }
    // Names compare in the archive without regard to case, and so here.
    for (const char* fixed : {"4913", ".DS_Store", "Thumbs.db"}) {
        if (names_equal(name.c_str(), fixed)) return true;
    }
    return false;
}
