/*
 * Tests the demo archive from its scrambling up to the fetching of single members. Most tests
 * build a small ZIP in memory with build_zip, some then overwrite chosen header or content bytes,
 * and the result is opened through Archive or, from a file, through LoadedArchive. The helpers at
 * the top make contents, patch little-endian fields and fetch members in a way that shows whether
 * the outputs were written. Failures are checked by their exact message as well as by the returned
 * value.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_file.h"
#include "archive/scramble.h"
#include "archive/zip_writer.h"
#include "archive/zip_records.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Contents that can be checked without being stored anywhere. i * 7 alone would repeat every 256
// bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is 1, and a block read from the wrong
// place does not pass for the right one.
std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Fetches a member; the outputs start at sentinels so tests can see whether
// they were touched.
struct Fetch {
    bool ok = false;
    std::vector<uint8_t> bytes;
    bool touched = false;
};

Fetch fetch(Archive& archive, const char* name)
{
    uint8_t* data = reinterpret_cast<uint8_t*>(0x1);
    uint32_t size = 0xDEADBEEF;
    Fetch result;
    result.ok = archive.extract(name, &data, &size);
    // A failed fetch can still hand over a buffer, so this is judged by the pointer and not by the
    // result. Whatever was handed over belongs to the caller, who copies it and frees it with
    // free.
    result.touched = data != reinterpret_cast<uint8_t*>(0x1);
    if (result.touched) {
        result.bytes.assign(data, data + size);
        std::free(data);
    }
    return result;
}

uint32_t read_u32(const std::vector<uint8_t>& zip, size_t offset)
{
    // The top byte is widened to unsigned before its shift, since 0x80 << 24 does not fit in an
    // int.
    return zip[offset] | zip[offset + 1] << 8 | zip[offset + 2] << 16 | static_cast<uint32_t>(zip[offset + 3]) << 24;
}

void write_u32(std::vector<uint8_t>& zip, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) zip[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The offset of the first match, or npos. Callers use it as an index, so a needle that may be
// absent has to be checked for npos first.
size_t find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

TEST(Scrambling, IsItsOwnInverseAndRepeatsEvery256Bytes)
{
    std::vector<uint8_t> original = pattern(1000);
    std::vector<uint8_t> data = original;
    descramble(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_NE(data, original);
    // XOR with the original leaves the key byte alone, whatever the contents are. The comparison
    // reaches byte 511, well inside the 1000 bytes made above.
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(data[i] ^ original[i], data[i + 256] ^ original[i + 256]) << i;
        EXPECT_EQ(data[i] ^ original[i], scramble_key(i));
    }
    descramble(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(data, original);
    descramble(nullptr, 0);  // nothing to do
}

TEST(ArchiveFile, MissingOrEmptyFileGivesAClosedArchive)
{
    const std::string empty = testing::TempDir() + "empty.qel";
    // Opening for writing and closing at once leaves a file of no bytes.
    std::fclose(std::fopen(empty.c_str(), "wb"));
    for (const std::string& path : {std::string("/nonexistent/we_rule.qel"), empty}) {
        LoadedArchive loaded;
        EXPECT_FALSE(loaded.open(path.c_str())) << path;
        // An archive that failed to open must still answer calls: no member is found and the count
        // is 0.
        EXPECT_FALSE(loaded.archive.isOpen());
        EXPECT_FALSE(fetch(loaded.archive, "musikk.mp3").ok);
        EXPECT_EQ(loaded.archive.entryCount(), 0);
    }
}

TEST(ArchiveFile, SaysWhatAFileThatDoesNotOpenIs)
{
    std::vector<uint8_t> zip = build_zip({{"script.qel", pattern(5000)}, {"tex.png", pattern(3000)}});
    std::vector<uint8_t> scrambled = zip;
    // Scrambling is its own inverse, so descramble also makes the scrambled file.
    descramble(scrambled.data(), static_cast<uint32_t>(scrambled.size()));
    // An end record whose two member counts disagree: minizip refuses it.
    std::vector<uint8_t> miscounted = zip;
    // Byte 8 of the ZIP end record starts the count of members on this disk, and byte 10 the
    // total. There are two members, so writing 1 here makes the counts disagree.
    miscounted[find(zip, {'P', 'K', 5, 6}) + 8] = 1;
    descramble(miscounted.data(), static_cast<uint32_t>(miscounted.size()));
    // Each row is a whole file and the exact problem it must give. A ZIP end record without a
    // comment takes 22 bytes, so cutting 30 off the scrambled file removes it and reaches into the
    // directory before it. The plain ZIP cut in half has lost its end record too, yet must still
    // be named as a plain ZIP.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* problem;
    } cases[] = {
        {"empty", {}, "an empty file, not a demo archive"},
        {"plain ZIP", zip, "a plain ZIP archive, not a scrambled demo archive (qelpack pack makes one)"},
        {"plain ZIP cut short", {zip.begin(), zip.begin() + static_cast<long>(zip.size() / 2)},
         "a plain ZIP archive, not a scrambled demo archive (qelpack pack makes one)"},
        {"cut short", {scrambled.begin(), scrambled.end() - 30},
         "cut short: the end of its member directory is missing"},
        {"other data", pattern(100000), "not a demo archive: it holds no ZIP archive, scrambled or plain"},
        {"three bytes", {1, 2, 3}, "not a demo archive: it holds no ZIP archive, scrambled or plain"},
        {"end record miscounted", miscounted, "damaged member directory: its end record does not fit the archive"},
    };
    const std::string path = testing::TempDir() + "not-an-archive.qel";
    for (const auto& c : cases) {
        // All rows go through the same path, each replacing the file of the row before.
        ASSERT_TRUE(write_file_atomically(path, c.bytes)) << c.name;
        LoadedArchive loaded;
        EXPECT_FALSE(loaded.open(path.c_str())) << c.name;
        EXPECT_EQ(loaded.problem, c.problem) << c.name;
        EXPECT_FALSE(loaded.archive.isOpen()) << c.name;
        // A file that is refused must leave no buffer behind in the LoadedArchive.
        EXPECT_EQ(loaded.buffer, nullptr) << c.name;
    }
    LoadedArchive missing;
    EXPECT_FALSE(missing.open("/nonexistent/we_rule.qel"));
    EXPECT_EQ(missing.problem, "");  // each program names a missing file in its own words
}

TEST(ArchiveFile, ReadsAScrambledFileBackWhole)
{
    const std::vector<uint8_t> script = bytes_of("effect putpic 0 1 a.png 1 0 (0,0) w=1,h=1");
    std::vector<uint8_t> zip = build_zip({{"script.qel", script}});
    // Turns the plain ZIP into the scrambled form that LoadedArchive expects; the second call
    // further down turns the same bytes back.
    descramble(zip.data(), static_cast<uint32_t>(zip.size()));
    const std::string path = testing::TempDir() + "scrambled.qel";
    ASSERT_TRUE(write_file_atomically(path, zip));
    LoadedArchive loaded;
    ASSERT_TRUE(loaded.open(path.c_str()));
    EXPECT_EQ(fetch(loaded.archive, "script.qel").bytes, script);

    // The same archive opened by path reads the plain ZIP through minizip's own file access.
    descramble(zip.data(), static_cast<uint32_t>(zip.size()));
    ASSERT_TRUE(write_file_atomically(path, zip));
    Archive byPath(path.c_str());
    EXPECT_TRUE(byPath.isOpen());
    // The member was stored in lower case, so this also checks that names match without regard to
    // case when opened by path.
    EXPECT_EQ(fetch(byPath, "SCRIPT.QEL").bytes, script);
    EXPECT_FALSE(Archive("").isOpen());
}

// The parameter is handed to build_zip as its deflate switch: false stores the members, true
// deflates them.
class ArchiveMembers : public testing::TestWithParam<bool> {};

TEST_P(ArchiveMembers, FetchesByCaseInsensitiveNameWithBackslashFolders)
{
    // Longer than 65535 bytes, so a size or offset held in 16 bits would show up as wrong
    // contents.
    const std::vector<uint8_t> big = pattern(70000);
    const std::vector<ArchiveMember> members = {
        {"musikk.mp3", big},
        {"sub/pic.png", bytes_of("picture")},
        {"Logo.JPG", bytes_of("first")},
        {"logo.jpg", bytes_of("second")},
        {"empty.txt", {}},
    };
    const std::vector<uint8_t> zip = build_zip(members, GetParam());
    Archive archive;
    ASSERT_TRUE(archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size())));
    EXPECT_EQ(archive.entryCount(), 5);

    EXPECT_EQ(fetch(archive, "MUSIKK.MP3").bytes, big);
    // The member was written with '/', but the archive gives and looks up folder names with a
    // backslash, so the form with '/' is not found.
    EXPECT_EQ(fetch(archive, "sub\\pic.png").bytes, bytes_of("picture"));
    EXPECT_FALSE(fetch(archive, "sub/pic.png").ok);
    EXPECT_EQ(fetch(archive, "LOGO.jpg").bytes, bytes_of("first"));  // earlier in the directory wins

    // An empty member is a success with nothing in it: the outputs are written. A missing one
    // leaves them alone, and this is how the two are told apart.
    const Fetch empty = fetch(archive, "empty.txt");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.touched);
    EXPECT_TRUE(empty.bytes.empty());

    const Fetch missing = fetch(archive, "nothere.png");
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.touched);
    // Logo.JPG stands at index 2 and logo.jpg at 3; the lookup ignores case and stops at the
    // first.
    EXPECT_EQ(archive.indexOf("logo.jpg"), 2);
    // Five members have the indices 0 to 4, so 5 is the first one out of range.
    EXPECT_FALSE(archive.gotoIndex(5));
    EXPECT_FALSE(archive.gotoIndex(-1));

    ArchiveEntryInfo info;
    ASSERT_TRUE(archive.gotoIndex(1));
    ASSERT_TRUE(archive.currentEntryInfo(&info));
    EXPECT_STREQ(info.name, "sub\\pic.png");
    // The size is that of "picture", 7 bytes, however it is packed. ZIP method 8 is deflate and 0
    // is stored.
    EXPECT_EQ(info.uncompressedSize, 7u);
    EXPECT_EQ(info.compressionMethod, GetParam() ? 8u : 0u);

    EXPECT_TRUE(archive.close());
    // Only the first close has something to close; after it, lookups fail just as in an archive
    // that was never opened.
    EXPECT_FALSE(archive.close());
    EXPECT_FALSE(fetch(archive, "musikk.mp3").ok);
    EXPECT_EQ(archive.indexOf("musikk.mp3"), -1);
}

INSTANTIATE_TEST_SUITE_P(StoredAndDeflated, ArchiveMembers, testing::Bool());

TEST(Archive, CrcMismatchFailsButHandsOverTheBuffer)
{
    const std::vector<uint8_t> content = bytes_of("unique-member-content");
    // Stored, not deflated, so that the contents stand in the ZIP as they are and find can locate
    // them.
    std::vector<uint8_t> zip = build_zip({{"a.txt", content}}, false);
    const size_t at = find(zip, content);
    ASSERT_NE(at, std::string::npos);
    // Flips one bit, turning the 'u' into 'U': the length stays right and only the CRC can tell.
    zip[at] ^= 0x20;
    Archive archive;
    ASSERT_TRUE(archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size())));
    const Fetch damaged = fetch(archive, "a.txt");
    EXPECT_FALSE(damaged.ok);
    ASSERT_TRUE(damaged.touched);
    // The whole member is handed over in spite of the failure, so a caller has to free the buffer
    // even when extract returns false.
    EXPECT_EQ(damaged.bytes.size(), content.size());
}

TEST(Archive, RefusesMembersClaimingMoreThanTheLimit)
{
    std::vector<uint8_t> zip = build_zip({{"huge.bin", bytes_of("small")}}, false);
    // Claim 512 MiB in both the local header and the central directory.
    write_u32(zip, 22, 512u << 20);
    // The first member's local header starts at byte 0 and holds the uncompressed size at byte 22;
    // its directory record holds the same size at byte 24.
    const size_t central = find(zip, {'P', 'K', 1, 2});
    ASSERT_NE(central, std::string::npos);
    // Reading back the 5 bytes of "small" shows that the offset is right before the value is
    // overwritten.
    ASSERT_EQ(read_u32(zip, central + 24), 5u);
    write_u32(zip, central + 24, 512u << 20);
    Archive archive;
    ASSERT_TRUE(archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size())));
    const Fetch f = fetch(archive, "huge.bin");
    EXPECT_FALSE(f.ok);
    // The claim alone is enough to refuse the member, so no buffer is handed out.
    EXPECT_FALSE(f.touched);
}

// A single-member archive whose member claims claimed bytes (local header
// and central directory alike).
std::vector<uint8_t> claiming(const std::vector<uint8_t>& content, bool deflate, uint32_t claimed)
{
    // Only the uncompressed size is falsified. The compressed size and the data stay true, so the
    // reader finds the real contents behind a false claim.
    std::vector<uint8_t> zip = build_zip({{"m.bin", content}}, deflate);
    write_u32(zip, 22, claimed);
    const size_t central = find(zip, {'P', 'K', 1, 2});
    write_u32(zip, central + 24, claimed);
    return zip;
}

TEST(Archive, FailedFetchesSayWhyAndCostNoMoreThanTheMemberHolds)
{
    std::vector<uint8_t> crc = build_zip({{"m.bin", bytes_of("unique-member-content")}}, false);
    // The member's name does not contain "unique", so the first match lies in the contents.
    crc[find(crc, bytes_of("unique"))] ^= 0x20;
    // 8 MiB of zeros deflate to very little, which makes a member that holds far more than the
    // 1000 bytes it will claim.
    const std::vector<uint8_t> zeros(8u << 20, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> zip;
        const char* fetched;
        MemberProblem problem;
        bool handedOut;
        size_t size;  // of what was handed out
        const char* text;
    };
    // 512 MiB is over the 256 MiB cap and is refused unread. 250000000 is under it (256 MiB is
    // 268435456), so those members are read and fail once their 5 real bytes run out. The one
    // claiming 1000 bytes stops at 1000, where the CRC of the full contents cannot match. The
    // damaged member still gives all 21 bytes of its text.
    const Case cases[] = {
        {"absent", crc, "other.bin", MemberProblem::Missing, false, 0, "missing from the archive"},
        {"CRC", crc, "m.bin", MemberProblem::Damaged, true, 21, "damaged: its CRC-32 does not match its contents"},
        {"over the cap", claiming(bytes_of("small"), false, 512u << 20), "m.bin", MemberProblem::TooLarge, false, 0,
         "too large: it claims 536870912 bytes, more than the 256 MiB a member may have"},
        {"claims 250 MB, stored", claiming(bytes_of("small"), false, 250000000), "m.bin", MemberProblem::Unreadable,
         true, 5, "damaged: it does not inflate to the 250000000 bytes it claims"},
        {"claims 250 MB, deflated", claiming(bytes_of("small"), true, 250000000), "m.bin", MemberProblem::Unreadable,
         true, 5, "damaged: it does not inflate to the 250000000 bytes it claims"},
        {"inflates past its claim", claiming(zeros, true, 1000), "m.bin", MemberProblem::Damaged, true, 1000,
         "damaged: its CRC-32 does not match its contents"},
    };
    for (const Case& c : cases) {
        Archive archive;
        ASSERT_TRUE(archive.openMemory(c.zip.data(), static_cast<uint32_t>(c.zip.size()))) << c.name;
        // Starts as null, so a row that hands nothing out is seen as null below, and the free at
        // the end then does nothing.
        uint8_t* data = nullptr;
        uint32_t size = 0;
        EXPECT_FALSE(archive.extract(c.fetched, &data, &size)) << c.name;
        EXPECT_EQ(archive.lastProblem(), c.problem) << c.name;
        EXPECT_EQ(archive.lastProblemText(), c.text) << c.name;
        EXPECT_EQ(data != nullptr, c.handedOut) << c.name;
        if (data) {
            EXPECT_EQ(size, c.size) << c.name;
            // The buffer is sized by what inflated, not by what was claimed.
            EXPECT_LT(malloc_usable_size(data), size_t{1} << 20) << c.name;
        }
        std::free(data);
    }
}

// A single-member archive whose member has these general-purpose flags and
// compression method (local header and central directory alike).
std::vector<uint8_t> with_method(uint16_t flags, uint16_t method)
{
    std::vector<uint8_t> zip = build_zip({{"m.bin", bytes_of("unique-member-content")}}, false);
    const size_t central = find(zip, {'P', 'K', 1, 2});
    // Flags and method are neighbours in both records, two little-endian bytes each: from byte 6
    // in the local header and from byte 8 in the directory record. The data itself stays stored
    // and unencrypted, so a refusal can come only from these labels.
    for (const size_t at : {size_t{6}, central + 8}) {
        zip[at] = static_cast<uint8_t>(flags);
        zip[at + 1] = static_cast<uint8_t>(flags >> 8);
        zip[at + 2] = static_cast<uint8_t>(method);
        zip[at + 3] = static_cast<uint8_t>(method >> 8);
    }
    return zip;
}

TEST(Archive, MembersEncryptedOrCompressedOtherwiseSayWhatTheyAre)
{
    const struct {
        uint16_t flags, method;
        const char* text;
    } cases[] = {
        {1, 0, "encrypted: the demo reads no encrypted members"},
        {1 | 0x40, 8, "encrypted: the demo reads no encrypted members"},  // strong encryption
        {1, 99, "encrypted: the demo reads no encrypted members"},        // AES
        {0, 12, "compressed with bzip2 (method 12): the demo reads only stored and deflated members"},
        {0, 14, "compressed with LZMA (method 14): the demo reads only stored and deflated members"},
        {0, 93, "compressed with Zstandard (method 93): the demo reads only stored and deflated members"},
        {0, 77, "compressed with method 77: the demo reads only stored and deflated members"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> zip = with_method(c.flags, c.method);
        Archive archive;
        ASSERT_TRUE(archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size())));
        const Fetch f = fetch(archive, "m.bin");
        EXPECT_FALSE(f.ok) << c.method;
        // Members of these kinds are refused without a buffer, unlike damaged ones, which hand
        // over what was read.
        EXPECT_FALSE(f.touched) << c.method;
        EXPECT_EQ(archive.lastProblem(), MemberProblem::Unsupported) << c.method;
        EXPECT_EQ(archive.lastProblemText(), c.text);
    }
}

TEST(Zip64Field, GivesTheSizesTheRecordLeavesToIt)
{
    constexpr uint32_t M = kZip64Marker;
    // A field of another kind first, as Info-ZIP writes its time stamp there.
    const std::vector<uint8_t> stamp = {0x55, 0x54, 5, 0, 3, 1, 2, 3, 4};
    // Appends a ZIP64 field, kind 1, with 8 little-endian bytes for each value. A nonzero declared
    // replaces the true length, so field({12}, 4) says 4 bytes where 8 follow.
    const auto field = [&](std::vector<uint64_t> values, uint16_t declared = 0) {
        std::vector<uint8_t> extra = stamp;
        const uint16_t length = declared ? declared : static_cast<uint16_t>(8 * values.size());
        extra.insert(extra.end(), {1, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
        for (uint64_t v : values) {
            for (int i = 0; i < 8; ++i) extra.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return extra;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> extra;
        uint32_t uncompressed, compressed;  // as the directory record gives them
        uint32_t wantUncompressed, wantCompressed;
    } cases[] = {
        {"uncompressed only", field({12}), M, 10, 12, 10},
        {"both, uncompressed first", field({70000, 5000}), M, M, 70000, 5000},
        {"compressed only: the field starts with it", field({5000}), 70000, M, 70000, 5000},
        {"4 GiB or more stays marked", field({uint64_t{1} << 32, 9}), M, M, M, 9},
        {"a field cut short gives nothing", field({12}, 4), M, 10, M, 10},
        {"no ZIP64 field", stamp, M, M, M, M},
    };
    for (const auto& c : cases) {
        // Copies, because the call takes the record's values through these pointers and overwrites
        // them in place; a size that is not marked must come back unchanged.
        uint32_t uncompressed = c.uncompressed, compressed = c.compressed;
        read_zip64_sizes(c.extra.data(), c.extra.size(), &uncompressed, &compressed);
        EXPECT_EQ(uncompressed, c.wantUncompressed) << c.name;
        EXPECT_EQ(compressed, c.wantCompressed) << c.name;
    }
}

TEST(Archive, LongNamesAreCutAndTerminated)
{
    const std::string longName(300, 'n');
    const std::vector<uint8_t> zip = build_zip({{longName, bytes_of("x")}});
    Archive archive;
    ASSERT_TRUE(archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size())));
    ArchiveEntryInfo info;
    ASSERT_TRUE(archive.gotoFirst());
    ASSERT_TRUE(archive.currentEntryInfo(&info));
    // 260 characters are kept of the 300, with a terminator after them.
    EXPECT_EQ(std::strlen(info.name), 260u);
    // Lookup compares with the cut name, so the full name no longer finds the member while its
    // first 260 characters do.
    EXPECT_FALSE(fetch(archive, longName.c_str()).ok);
    EXPECT_TRUE(fetch(archive, longName.substr(0, 260).c_str()).ok);
}

TEST(Archive, MemoryStreamClampsSeeksAndShortensReads)
{
    const std::vector<uint8_t> data = pattern(100);
    Archive archive;
    // 100 bytes of data, read from position 0. The archive itself is passed where a file name
    // would go, and comes back as the stream handle.
    archive.stream() = MemoryStream{data.data(), 100, 0};
    zlib_filefunc_def io = archive_memory_functions();
    void* handle = io.zopen_file(nullptr, reinterpret_cast<const char*>(&archive), 0);
    ASSERT_EQ(handle, &archive);
    uint8_t buffer[64];

    struct Seek {
        long offset;
        int origin;
        long expected;
    };
    // Each seek starts where the one before ended. 10 past the end is held at 100, and 50 back
    // from 40 is held at 0. Origin 9 is none of the three known ones and leaves the position at
    // 95.
    for (const Seek s : {Seek{10, ZLIB_FILEFUNC_SEEK_END, 100}, Seek{40, ZLIB_FILEFUNC_SEEK_SET, 40},
                         Seek{-50, ZLIB_FILEFUNC_SEEK_CUR, 0}, Seek{-5, ZLIB_FILEFUNC_SEEK_END, 95},
                         Seek{7, 9, 95}, Seek{1000, ZLIB_FILEFUNC_SEEK_SET, 100}}) {
        // The interface takes the offset as unsigned, so negative ones pass through the cast and
        // must be read as signed on the other side. A seek that had to be clamped still reports
        // success.
        EXPECT_EQ(io.zseek_file(nullptr, handle, static_cast<uLong>(s.offset), s.origin), 0);
        EXPECT_EQ(io.ztell_file(nullptr, handle), s.expected) << s.offset << " from " << s.origin;
    }
    // The last seek left the position at the end, so there is nothing to read.
    EXPECT_EQ(io.zread_file(nullptr, handle, buffer, 10), 0u);
    io.zseek_file(nullptr, handle, 90, ZLIB_FILEFUNC_SEEK_SET);
    // From 90 only 10 of the 100 bytes are left, and a short read is no error.
    EXPECT_EQ(io.zread_file(nullptr, handle, buffer, 64), 10u);
    EXPECT_EQ(buffer[0], data[90]);
    // The stream is read-only: a write takes no bytes, and the error state stays 0 afterwards.
    EXPECT_EQ(io.zwrite_file(nullptr, handle, buffer, 4), 0u);
    EXPECT_EQ(io.zerror_file(nullptr, handle), 0);
}

}  // namespace
