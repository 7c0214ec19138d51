/*
 * Keeps the standing problems in a plain vector, searched by file name without regard to ASCII
 * case. Replacing a file's lines leaves its entry in place, so the order of first arrival holds; a
 * file that is cleared and fails again goes to the end.
 */
#include "authoring/problems.h"

#include <algorithm>

#include "archive/names.h"

namespace {

// Names compare as members do, without regard to ASCII case.
bool same_file(const std::string& a, const std::string& b)
{
    return names_equal(a.c_str(), b.c_str());
}

}  // namespace

void ProblemList::set(const std::string& file, std::vector<std::string> lines)
{
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return same_file(e.file, file); });
    // No lines means no entry, so has and files need not look for empty ones.
    if (lines.empty()) {
        if (found != entries_.end()) entries_.erase(found);
    } else if (found != entries_.end()) {
        found->lines = std::move(lines);
    } else {
        entries_.push_back({file, std::move(lines)});
    }
}

bool ProblemList::has(const std::string& file) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return same_file(e.file, file); });
}

std::vector<std::string> ProblemList::files() const
{
    std::vector<std::string> files;
    for (const Entry& entry : entries_) files.push_back(entry.file);
    return files;
}

std::vector<std::string> ProblemList::lines(size_t maxLines) const
{
    std::vector<std::string> all;
    for (const Entry& entry : entries_) all.insert(all.end(), entry.lines.begin(), entry.lines.end());
    if (all.size() > maxLines && maxLines > 0) {
        // The closing line takes one of the places: 10 lines with maxLines 4 show 3, then "... and
        // 7 more". A maxLines of 0 leaves the list uncut.
        const size_t more = all.size() - (maxLines - 1);
        all.resize(maxLines - 1);
        all.push_back("... and " + std::to_string(more) + " more (all on standard output)");
    }
    return all;
}

std::string file_of_report(const std::string& line)
{
    for (const char* prefix : {"reload ", "error "}) {
        const std::string start = prefix;
        if (line.compare(0, start.size(), start) != 0) continue;
        const size_t colon = line.find(": ", start.size());
        return colon == std::string::npos ? std::string() : line.substr(start.size(), colon - start.size());
    }
    return {};
}
