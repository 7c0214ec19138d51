/*
 * Decodes little-endian ZIP fields byte by byte and turns a member's flags and method into a
 * refusal text. The parsers keep no state and bound their reads by the size given; the integer
 * helpers check nothing and rely on that.
 */
#include "archive/zip_records.h"

namespace {

uint16_t get_u16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t get_u32(const uint8_t* p)
{
    // The top byte is widened to unsigned first: shifted as an int, a value of 0x80 or more would
    // reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t get_u64(const uint8_t* p)
{
    return get_u32(p) | static_cast<uint64_t>(get_u32(p + 4)) << 32;
}

const char* method_name(uint32_t method)
{
    switch (method) {
    case 1: return "shrinking";
    case 6: return "imploding";
    case 9: return "Deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "xz";
    case 98: return "PPMd";
    default: return nullptr;
    }
}

}  // namespace

int64_t find_end_record(const uint8_t* data, size_t size)
{
    constexpr size_t kEndRecord = 22;
    if (size < kEndRecord) return -1;
    const size_t lowest = size > kEndRecord + 0xFFFF ? size - kEndRecord - 0xFFFF : 0;
    // The decrement follows the test, so both ends are tried: with 100 bytes, 78 down to 0.
    for (size_t at = size - kEndRecord + 1; at-- > lowest;) {
        if (get_u32(data + at) == 0x06054b50u) return static_cast<int64_t>(at);
    }
    return -1;
}

void read_zip64_sizes(const uint8_t* extra, size_t size, uint32_t* uncompressed, uint32_t* compressed)
{
    for (size_t at = 0; at + 4 <= size;) {
        const uint16_t tag = get_u16(extra + at);
        const size_t length = get_u16(extra + at + 2);
        const uint8_t* field = extra + at + 4;
        // A length running past the extra field is cut to what is there: with size 12 and a
        // claimed 16 at offset 0, 8 bytes remain, enough for one size.
        const uint8_t* fieldEnd = field + (at + 4 + length <= size ? length : size - at - 4);
        if (tag == 1) {
            for (uint32_t* value : {uncompressed, compressed}) {
                // An unmarked size takes no bytes from the field, so when only compressed is
                // marked, the first 8 bytes are its value.
                if (*value != kZip64Marker) continue;
                if (fieldEnd - field < 8) return;
                const uint64_t real = get_u64(field);
                field += 8;
                if (real < kZip64Marker) *value = static_cast<uint32_t>(real);
            }
            return;
        }
        at += 4 + length;
    }
}

std::string unreadable_member_kind(uint32_t flags, uint32_t method)
{
    // Bit 0 is set for every kind of encryption, AES (method 99) included.
    if (flags & 1u) return "encrypted: the demo reads no encrypted members";
    if (method == 0 || method == 8) return "";
    const char* name = method_name(method);
    return "compressed with " + (name ? std::string(name) + " (method " + std::to_string(method) + ")"
                                      : "method " + std::to_string(method)) +
           ": the demo reads only stored and deflated members";
}
