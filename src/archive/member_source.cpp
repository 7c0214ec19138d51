/*
 * Puts a member problem into a short phrase, with the claimed size where the problem concerns it.
 */
#include "archive/member_source.h"

std::string describe_member_problem(MemberProblem problem, uint32_t claimedSize)
{
    switch (problem) {
    case MemberProblem::None: return "no problem";
    case MemberProblem::Missing: return "missing from the archive";
    case MemberProblem::TooLarge:
        // Shifting by 20 turns bytes into whole MiB, 1048576 bytes each, rounded down.
        return "too large: it claims " + std::to_string(claimedSize) + " bytes, more than the " +
               std::to_string(kMaxMemberSize >> 20) + " MiB a member may have";
    case MemberProblem::Unreadable: return "damaged: it does not inflate to the " + std::to_string(claimedSize) +
                                           " bytes it claims";
    case MemberProblem::Damaged: return "damaged: its CRC-32 does not match its contents";
    case MemberProblem::Unsupported: return "stored in a way the demo does not read";
    }
    // Reached for a value no case names; without a default, compilers can warn about an unhandled
    // enumerator.
    return "damaged";
}
