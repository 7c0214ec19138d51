#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Why the last fetch of a member failed.
enum class MemberProblem {
    None,
    Missing,     // no member of that name (or nothing is open)
    TooLarge,    // claims more than kMaxMemberSize
    Unreadable,  // does not inflate, or gives fewer bytes than it claims
    Damaged,     // inflates whole, but its CRC-32 does not match
    Unsupported, // encrypted, or compressed neither stored nor deflated
};

// Members larger than this are refused rather than read into memory.
constexpr uint32_t kMaxMemberSize = 256u * 1024u * 1024u;

// "missing from the archive", "damaged: its CRC-32 does not match ...", ...
std::string describe_member_problem(MemberProblem problem, uint32_t claimedSize);

// Where the loading step fetches the demo's files from: the open archive,
// or in the authoring mode a folder holding the same files unpacked. Both
// find a member by the archive's rules: names compare without regard to
// ASCII case, '\' stands between folders, and of two names that differ only
// in case the one packed first wins.
class MemberSource {
public:
    virtual ~MemberSource() = default;

    // The member whole, in a fresh malloc buffer that the caller frees.
    // False when no member matches (both outputs untouched) or when it
    // cannot be read whole (a buffer handed out then is the caller's too).
    virtual bool fetch(const char* name, uint8_t** data, uint32_t* size) = 0;

    // Why the last fetch failed, and the size the member claimed.
    MemberProblem lastProblem() const { return problem_; }
    uint32_t lastClaimedSize() const { return claimedSize_; }
    std::string lastProblemText() const
    {
        return problemText_.empty() ? describe_member_problem(problem_, claimedSize_) : problemText_;
    }

    // What messages call this source: the archive's path or the folder.
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

protected:
    void setProblem(MemberProblem problem, uint32_t claimedSize = 0)
    {
        problem_ = problem;
        claimedSize_ = claimedSize;
        problemText_.clear();
    }
    // The same, in the source's own words when the general ones would mislead.
    void setProblem(MemberProblem problem, std::string text)
    {
        setProblem(problem);
        problemText_ = std::move(text);
    }

private:
    MemberProblem problem_ = MemberProblem::None;
    uint32_t claimedSize_ = 0;
    std::string problemText_;
    std::string label_ = "we_rule.qel";
};
