/*
 * Lowers only the bytes 'A' to 'Z', through one helper for both comparison and keys, so the two
 * agree.
 */
#include "archive/names.h"

namespace {

unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool names_equal(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char ca = lower(static_cast<unsigned char>(*a));
        const unsigned char cb = lower(static_cast<unsigned char>(*b));
        if (ca != cb) return false;
        // The bytes are equal here, so a zero ends both names; a shorter name already differed
        // above.
        if (ca == 0) return true;
    }
}

std::string name_key(const char* name)
{
    std::string key(name);
    for (char& c : key) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return key;
}
