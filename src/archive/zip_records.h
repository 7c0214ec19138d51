#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few pieces of the ZIP format the archive reads itself, around what
// minizip reads for it.

// A 32-bit size or offset of 0xFFFFFFFF: the real value is in the
// member's ZIP64 field.
constexpr uint32_t kZip64Marker = 0xFFFFFFFFu;

// Where the last end-record signature lies in the final 22 + 65535 bytes
// of data (the record and the longest comment it may carry), with room for
// the record after it: where minizip looks for it. -1 when there is none.
// data may be just the file's end.
int64_t find_end_record(const uint8_t* data, size_t size);

// Takes the sizes that read kZip64Marker from the ZIP64 field (tag 1) of a
// member's extra field, which holds them in this order, each in 64 bits.
// A size the field does not hold is left as it is; a real size of 4 GiB or
// more stays kZip64Marker.
void read_zip64_sizes(const uint8_t* extra, size_t size, uint32_t* uncompressed, uint32_t* compressed);

// Why an intact member is one the demo cannot read, in a few words:
// "encrypted: ...", "compressed with bzip2 (method 12): ...". Empty for a
// stored or deflated member that is not encrypted.
std::string unreadable_member_kind(uint32_t flags, uint32_t method);
