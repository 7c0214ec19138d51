#include "archive/unpack_plan.h"

#include <algorithm>
#include <cstdint>

#include "archive/folder_members.h"

namespace {

std::string shown_name(const std::string& stored)
{
    std::string shown;
    for (const char c : stored) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c == '/' ? '\\' : c;
        }
    }
    return shown;
}

// Whether a name ('/' between folders) would land outside the folder it is
// written below: empty, absolute, or with a ".." part.
bool leaves_folder(const std::string& path)
{
    if (path.empty() || path[0] == '/') return true;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Refuses each member whose compressed bytes share a byte with another's,
// naming one such other. Sorted by where they start, a span overlaps one
// before it when it starts before the furthest end so far, and one after it
// when it ends past the start of the next.
void refuse_overlaps(Archive& archive, std::vector<UnpackStep>& steps)
{
    struct Span {
        uint64_t start;
        uint64_t end;
        size_t step;
    };
    std::vector<Span> spans;
    for (size_t i = 0; i < steps.size(); ++i) {
        uint64_t offset = 0;
        uint64_t length = 0;
        if (archive.dataSpan(steps[i].index, offset, length) && length > 0) spans.push_back({offset, offset + length, i});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start != b.start ? a.start < b.start : a.step < b.step; });
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> other(steps.size(), kNone);
    uint64_t furthest = 0;
    size_t furthestStep = kNone;
    for (size_t k = 0; k < spans.size(); ++k) {
        const Span& span = spans[k];
        if (furthestStep != kNone && span.start < furthest) other[span.step] = furthestStep;
        if (other[span.step] == kNone && k + 1 < spans.size() && span.end > spans[k + 1].start) {
            other[span.step] = spans[k + 1].step;
        }
        if (span.end > furthest) {
            furthest = span.end;
            furthestStep = span.step;
        }
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        if (other[i] != kNone && steps[i].refusal.empty()) {
            steps[i].refusal = "its data overlaps that of member " + steps[other[i]].shown;
        }
    }
}

}  // namespace

bool plan_unpack(Archive& archive, const std::string& folder, UnpackPlan& plan)
{
    plan = UnpackPlan{};
    const int count = archive.entryCount();
    for (int i = 0; i < count; ++i) {
        ArchiveEntryInfo info;
        std::string stored;
        if (!archive.gotoIndex(i) || !archive.currentEntryInfo(&info) || !archive.currentEntryStoredName(stored)) {
            return false;
        }
        UnpackStep step;
        step.index = i;
        step.shown = shown_name(stored);
        step.size = info.uncompressedSize;
        step.path = stored;
        std::replace(step.path.begin(), step.path.end(), '\\', '/');
        step.folder = info.isDirectory || (!step.path.empty() && step.path.back() == '/');
        // The member the demo reads under this one's name, as it reads names.
        const int first = archive.indexOf(info.name);
        if (stored.find('\0') != std::string::npos) {
            step.refusal = std::string("a NUL byte in its name: the demo reads it as ") + info.name;
        } else if (leaves_folder(step.path)) {
            step.refusal = "it would land outside " + folder;
        } else if (first >= 0 && first < i) {
            step.refusal = "the demo reads the member " + plan.steps[static_cast<size_t>(first)].shown +
                           ", packed before it, by that name";
        } else if (step.folder && step.size > 0) {
            step.refusal = "named as a folder, but it holds " + std::to_string(step.size) + " bytes";
        } else if (step.path == kVideoBesideArchive) {
            step.refusal = "the demo reads the video from beside the archive, and packing leaves it out";
        }
        while (!step.path.empty() && step.path.back() == '/') step.path.pop_back();
        plan.steps.push_back(std::move(step));
    }
    refuse_overlaps(archive, plan.steps);
    for (const UnpackStep& step : plan.steps) {
        if (step.refusal.empty() && !step.folder && step.size <= kMaxMemberSize) plan.total += step.size;
    }
    return true;
}
