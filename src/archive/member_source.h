#pragma once

#include <cstdint>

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
};
