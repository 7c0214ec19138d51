// Damaged and hostile demo archives through the tools: each case names the
// tool's exit status and how its first message on standard error begins.
// Run under the sanitizers, any finding changes both.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "demo_archive_fixture.h"
#include "run_command.h"
#include "script/script.h"

namespace fs = std::filesystem;

namespace {

// Bytes are read low byte first, as ZIP stores its numbers. The top byte is widened to uint32_t
// before its shift: promoted to int, a byte of 0x80 or more shifted by 24 would not fit. Nothing
// checks the range, so at + 3 must lie inside zip.
uint32_t read_u32(const std::vector<uint8_t>& zip, size_t at)
{
    return zip[at] | zip[at + 1] << 8 | zip[at + 2] << 16 | uint32_t(zip[at + 3]) << 24;
}

// Overwrites four bytes in place, low byte first. The vector keeps its length, so offsets found
// earlier, and those stored in the archive, stay valid.
void write_u32(std::vector<uint8_t>& zip, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Gives the offset of the first match at or after from, counted from the start of haystack, or
// npos when there is none. from must not go past the end; central_record keeps to this by stepping
// over the four bytes it has just matched.
size_t find_bytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle, size_t from = 0)
{
    const auto it = std::search(haystack.begin() + static_cast<long>(from), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

// The central directory record of the member name.
size_t central_record(const std::vector<uint8_t>& zip, const std::string& name)
{
    // Records are found by their signature, without following the end record. Comparing the name
    // tells the wanted record from the others.
    for (size_t at = find_bytes(zip, {'P', 'K', 1, 2}); at != std::string::npos;
         at = find_bytes(zip, {'P', 'K', 1, 2}, at + 4)) {
        // A central record has 46 fixed bytes, with the name length at 28, and the name follows
        // directly. For tex.png the length is 7, so bytes 46 to 52 are compared.
        const size_t length = zip[at + 28] | zip[at + 29] << 8;
        if (std::string(zip.begin() + static_cast<long>(at) + 46, zip.begin() + static_cast<long>(at + 46 + length)) == name) {
            return at;
        }
    }
    return std::string::npos;
}

// The member's uncompressed size set to claimed, in its local header and
// in the central directory.
std::vector<uint8_t> claiming(std::vector<uint8_t> zip, const std::string& name, uint32_t claimed)
{
    // The member must exist: the result is used unchecked, and npos would put the writes outside
    // the vector.
    const size_t central = central_record(zip, name);
    // The uncompressed size is at 24 in the central record and at 22 in the local header, whose
    // offset the central record keeps at 42. Both are set so that the two headers agree on the
    // claim, while the packed data and its CRC-32 stay as they were.
    write_u32(zip, central + 24, claimed);
    write_u32(zip, read_u32(zip, central + 42) + 22, claimed);
    return zip;
}

// One byte of the stored member's contents changed: its CRC-32 no longer matches.
std::vector<uint8_t> with_byte_changed(std::vector<uint8_t> zip, const std::vector<ArchiveMember>& members,
                                       const std::string& name)
{
    for (const ArchiveMember& member : members) {
        if (member.name != name) continue;
        const size_t local = read_u32(zip, central_record(zip, name) + 42);
        const size_t data = local + 30 + (zip[local + 26] | zip[local + 27] << 8) + (zip[local + 28] | zip[local + 29] << 8);
        zip[data + member.bytes.size() / 2] ^= 0x5A;
    }
    return zip;
}

std::vector<uint8_t> with_crc_mismatch(const std::vector<ArchiveMember>& members, const std::string& name)
{
    return with_byte_changed(build_zip(members, false), members, name);
}

// A file written under name in the folder as the bytes are, not scrambled.
std::function<void(const fs::path&)> file_named(const char* name, std::vector<uint8_t> bytes)
{
    return [name, bytes](const fs::path& folder) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
}

// The members zipped by Info-ZIP's zip with these options, as a file
// would hold them (-fz: ZIP64 records, -P: encrypted, -Z bzip2, -0: stored).
std::vector<uint8_t> info_zip([[maybe_unused]] const std::vector<ArchiveMember>& members,
                              [[maybe_unused]] const std::string& options)
{
    std::vector<uint8_t> zip;
#ifdef QEL_INFO_ZIP
    const fs::path folder = fs::path(testing::TempDir()) / ("qel-info-zip-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "in");
    std::string names;
    for (const ArchiveMember& member : members) {
        file_named(member.name.c_str(), member.bytes)(folder / "in");
        names += " '" + member.name + "'";
    }
    const CommandRun run = run_command("cd '" + (folder / "in").string() + "' && " + QEL_INFO_ZIP + " -q " + options +
                                       " ../out.zip" + names + " 2>&1");
    EXPECT_EQ(run.status, 0) << options << ": " << run.out;
    std::ifstream in(folder / "out.zip", std::ios::binary);
    zip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove_all(folder);
#endif
    return zip;
}

// The central directory overwritten with garbage; the end record still points at it.
std::vector<uint8_t> with_garbage_directory(std::vector<uint8_t> zip)
{
    const size_t end = find_bytes(zip, {'P', 'K', 5, 6});
    // The end record holds the directory's size at 12 and its offset at 16. Both are read and left
    // alone, so a reader is still led to the right place.
    const uint32_t size = read_u32(zip, end + 12), offset = read_u32(zip, end + 16);
    // The directory now begins A5 A4 A7 A6 in place of the signature PK 1 2, so its first record
    // already fails to be one.
    for (uint32_t i = 0; i < size; ++i) zip[offset + i] = static_cast<uint8_t>(0xA5 ^ i);
    return zip;
}

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// One row of the table. The rows are filled in by position, so the order of the fields matters,
// and the last two can be left out. The archive is a function so that it is built when its row
// runs, not for all rows at once.
struct BadInput {
    const char* name;
    std::function<std::vector<uint8_t>()> archive;  // plain ZIP bytes; empty: no file at all
    const char* command;                            // the tool and its arguments; {A} is the archive
    int status;
    const char* message;  // how standard error begins; {A} is the archive
    const char* output = "";  // a line standard output must hold
    std::function<void(const fs::path&)> prepare = {};  // more to set up in the folder
};

// A FIFO with no writer, or a folder, under name in the folder: opening
// either as a file to read would wait forever or read nonsense.
std::function<void(const fs::path&)> fifo_named(const char* name)
{
    // mkfifo fails if the name is taken, so rows that put a FIFO at we_rule.qel must return an
    // empty archive. A failed ASSERT leaves this function only; the row's command would still run.
    return [name](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / name).c_str(), 0644), 0) << name; };
}

std::function<void(const fs::path&)> folder_named(const char* name)
{
    return [name](const fs::path& folder) { fs::create_directory(folder / name); };
}

// The archive's second half cut off, its member directory with it.
std::vector<uint8_t> cut_short(std::vector<uint8_t> zip)
{
    zip.resize(zip.size() / 2);
    return zip;
}

// The end-of-directory record's two member counts set to count.
std::vector<uint8_t> counting(std::vector<uint8_t> zip, uint16_t count)
{
    const size_t end = find_bytes(zip, {'P', 'K', 5, 6});
    // The counts are two bytes each, at 8 and 10, low byte first. Both get the same value so that
    // they do not contradict each other, only the directory.
    for (size_t at : {end + 8, end + 10}) {
        zip[at] = static_cast<uint8_t>(count);
        zip[at + 1] = static_cast<uint8_t>(count >> 8);
    }
    return zip;
}

std::string with_archive(std::string text, const std::string& archive)
{
    // The search begins at the front again after each replacement, so the archive's path must not
    // contain {A} itself or the loop would not end.
    for (size_t at; (at = text.find("{A}")) != std::string::npos;) text.replace(at, 3, archive);
    return text;
}

// A file that cannot be opened reads as empty text, so a missing out.txt shows up as a failed
// comparison in its row.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HostileInput : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(testing::TempDir()) / ("qel-hostile-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the case's command in a fresh folder holding its archive.
    void check(const BadInput& c)
    {
        const fs::path folder = root / std::to_string(++number);
        fs::create_directories(folder);
        const std::vector<uint8_t> zip = c.archive();
        if (!zip.empty()) {
            ASSERT_TRUE(write_demo_archive((folder / "we_rule.qel").string(), zip)) << c.name;
        }
        if (c.prepare) c.prepare(folder);
        const std::string archive = (folder / "we_rule.qel").string();
        // A tool that hangs is ended after a bound far beyond any run on a
        // busy machine, and fails the case with timeout's status 124.
        const std::string command = "cd '" + folder.string() + "' && timeout -k 10 300 " + QEL_BINARY_DIR +
                                    "/tools/" + with_archive(c.command, archive) + " 2>&1 >out.txt";
        const CommandRun run = run_command(command);
        const std::string expected = with_archive(c.message, archive);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out;
        EXPECT_EQ(run.out.substr(0, expected.size()), expected) << c.name;
        if (expected.empty()) {
            EXPECT_EQ(run.out, "") << c.name;
        }
        if (*c.output) {
            const std::string output = read_text(folder / "out.txt");
            EXPECT_NE(output.find(c.output), std::string::npos) << c.name << "\n" << output;
        }
    }

    fs::path root;
    int number = 0;
};

TEST_F(HostileInput, ToolsSayWhatIsWrongAndExitWithIt)
{
    const std::vector<ArchiveMember> demo = small_demo_members();
    const std::vector<uint8_t> png = encode_png(make_image(6, 5, [](uint32_t, uint32_t) { return 0x808080FFu; }));
    const std::vector<uint8_t> truncatedPng(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    const std::vector<uint8_t> zeros(8u << 20, 0);
    std::string endless;
    for (int i = 0; i <= kMaxEffectLines; ++i) endless += "effect\n";

    // Music of 44100 Hz, then of 48000 Hz: two files one after the other.
    std::vector<uint8_t> twoRates = encode_tone_mp3(0.3, 44100, 2);
    const std::vector<uint8_t> faster = encode_tone_mp3(0.3, 48000, 2);
    twoRates.insert(twoRates.end(), faster.begin(), faster.end());

    const BadInput cases[] = {
        {"no archive file", [] { return std::vector<uint8_t>{}; }, "qel-check {A}", 1,
         "qel-check: {A}: missing, empty or not a demo archive"},
        {"garbage directory", [&] { return with_garbage_directory(build_zip(demo)); }, "qel-check {A}", 1,
         "qel-check: {A}: damaged member directory"},
        {"garbage directory, listed", [&] { return with_garbage_directory(build_zip(demo)); }, "qelpack list {A}", 1,
         "qelpack: {A}: damaged member directory"},
        {"no music", [&] { return build_zip(without_member(demo, "musikk.mp3")); }, "qel-check {A}", 2,
         "qel-check: {A}: musikk.mp3: missing from the archive"},
        {"music CRC", [&] { return with_crc_mismatch(demo, "musikk.mp3"); }, "qel-check {A}", 2,
         "qel-check: {A}: musikk.mp3: damaged: its CRC-32 does not match its contents"},
        {"music not an MP3", [&] { return build_zip(with_member(demo, "musikk.mp3", bytes_of("#EXTM3U\n"))); },
         "qel-check {A}", 2, "qel-check: {A}: musikk.mp3: not an MP3 the demo can decode"},
        {"no script", [&] { return build_zip(without_member(demo, "script.qel")); }, "qel-check {A}", 2,
         "qel-check: {A}: script.qel: missing from the archive"},
        {"texture CRC", [&] { return with_crc_mismatch(demo, "tex.png"); }, "qel-check {A}", 2,
         "qel-check: {A}: tex.png: damaged: its CRC-32 does not match its contents"},
        {"texture over the cap", [&] { return claiming(build_zip(demo), "tex.png", 300u << 20); }, "qel-check {A}", 2,
         "qel-check: {A}: tex.png: too large: it claims 314572800 bytes, more than the 256 MiB"},
        {"texture claiming 250 MB", [&] { return claiming(build_zip(demo), "tex.png", 250000000); }, "qel-check {A}",
         2, "qel-check: {A}: tex.png: damaged: it does not inflate to the 250000000 bytes it claims"},
        {"texture inflating past its claim",
         [&] { return claiming(build_zip(with_member(demo, "tex.png", zeros)), "tex.png", 1000); }, "qel-check {A}",
         2, "qel-check: {A}: tex.png: damaged: its CRC-32 does not match its contents"},
        {"texture not an image", [&] { return build_zip(with_member(demo, "tex.png", bytes_of("GIF89a"))); },
         "qel-check {A}", 3, "qel-check: {A}: tex.png: not an image the demo can decode (not a PNG or JPEG image)"},
        {"texture cut short", [&] { return build_zip(with_member(demo, "tex.png", truncatedPng)); }, "qel-check {A}",
         3, "qel-check: {A}: tex.png: not an image the demo can decode (PNG: "},
        {"model cut short", [&] { return build_zip(with_member(demo, "duck.qel3d", {9, 0, 0, 0})); },
         "qel-check {A}", 3, "qel-check: {A}: duck.qel3d: too short for its 9 vertices"},
        {"empty script", [&] { return build_zip(with_member(demo, "script.qel", {})); }, "qel-check {A}", 0, "",
         "warning: script.qel has no effect lines (the demo would end at once)"},
        {"binary script", [&] { return build_zip(with_member(demo, "script.qel", png)); }, "qel-check {A}", 0, "",
         "warning: script.qel has no effect lines (the demo would end at once)"},
        {"music changing its rate", [&] { return build_zip(with_member(demo, "musikk.mp3", twoRates)); },
         "qel-check {A}", 0, "",
         "warning: musikk.mp3: its format changes at 0.300 s, from 44100 Hz stereo to 48000 Hz stereo (the demo "
         "plays the rest converted to 44100 Hz stereo)"},
        {"script in UTF-16",
         [&] {
             std::vector<uint8_t> wide = {0xFF, 0xFE};
             for (const char c : std::string("effect putpic 0 200 tex.png 1.0 0 (0,0) w=640,h=480\n")) {
                 wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
             }
             return build_zip(with_member(demo, "script.qel", wide));
         },
         "qel-check {A}", 0, "",
         "warning: script.qel: UTF-16 text (little-endian, with a byte-order mark): the demo reads none of its lines; "
         "save it as ASCII or UTF-8\nwarning: script.qel has no effect lines (the demo would end at once)\n"},
        {"a million and one effect lines", [&] { return build_zip(with_member(demo, "script.qel", bytes_of(endless))); },
         "qel-check {A}", 2, "qel-check: {A}: script.qel: more than 1000000 effect lines (the demo would not start)"},
        {"member CRC, printed", [&] { return with_crc_mismatch(demo, "tex.png"); }, "qelpack cat {A} tex.png", 1,
         "qelpack: {A}: tex.png: damaged: its CRC-32 does not match its contents"},
        {"member CRC, unpacked", [&] { return with_crc_mismatch(demo, "tex.png"); }, "qelpack unpack {A} unpacked",
         1, "qelpack: {A}: tex.png: damaged: its CRC-32 does not match its contents"},
        {"capture, texture CRC", [&] { return with_crc_mismatch(demo, "tex.png"); },
         "qel-capture --at 100 still.png", 1,
         "qel-capture: we_rule.qel: tex.png: damaged: its CRC-32 does not match its contents"},
        {"capture, no music", [&] { return build_zip(without_member(demo, "musikk.mp3")); },
         "qel-capture --at 100 still.png", 1, "qel-capture: we_rule.qel: musikk.mp3: missing from the archive"},
        {"capture, texture not an image", [&] { return build_zip(with_member(demo, "tex.png", bytes_of("GIF89a"))); },
         "qel-capture --at 100 still.png", 0,
         "qel-capture: warning: we_rule.qel: tex.png: not an image the demo can decode (not a PNG or JPEG image); "
         "drawn without a texture"},
        // Only regular files are read, and a FIFO is never waited on.
        {"archive a FIFO", [] { return std::vector<uint8_t>{}; }, "qel-check {A}", 1,
         "qel-check: {A}: a FIFO, not a regular file", "", fifo_named("we_rule.qel")},
        {"archive a FIFO, listed", [] { return std::vector<uint8_t>{}; }, "qelpack list {A}", 1,
         "qelpack: {A}: a FIFO, not a regular file", "", fifo_named("we_rule.qel")},
        // A folder is checked as the demo's folder: an empty one holds no music.
        {"archive an empty folder", [] { return std::vector<uint8_t>{}; }, "qel-check {A}", 2,
         "qel-check: {A}: musikk.mp3: missing (the demo would not start)", "", folder_named("we_rule.qel")},
        {"capture, archive a FIFO", [] { return std::vector<uint8_t>{}; }, "qel-capture --at 100 still.png", 1,
         "qel-capture: we_rule.qel: a FIFO, not a regular file", "", fifo_named("we_rule.qel")},
        {"capture, video a FIFO",
         [&] {
             return build_zip(with_member(demo, "script.qel",
                                          bytes_of("effect video 0 200 tex.png 1.0 0 (0,0) w=640,h=480\n")));
         },
         "qel-capture --at 100 still.png", 0,
         "qel-capture: warning: video.avi could not be opened (a FIFO, not a regular file)", "",
         fifo_named("video.avi")},
        // An end record counting fewer members than the directory holds.
        {"end record counts too few, listed", [&] { return counting(build_zip(demo), 5); }, "qelpack list {A}", 1,
         "qelpack: {A}: damaged member directory: its end record counts 5 members, but the directory holds more"},
        {"end record counts too few, unpacked", [&] { return counting(build_zip(demo), 5); },
         "qelpack unpack {A} unpacked", 1, "qelpack: {A}: damaged member directory: its end record counts 5"},
        {"end record counts too few, checked", [&] { return counting(build_zip(demo), 5); }, "qel-check {A}", 1,
         "qel-check: {A}: damaged member directory: its end record counts 5"},
        // Files that are no demo archive, each named for what it is, before
        // more of it is read than its end.
        {"archive cut short", [&] { return cut_short(build_zip(demo)); }, "qel-check {A}", 1,
         "qel-check: {A}: cut short: the end of its member directory is missing"},
        {"archive not scrambled, listed", [] { return std::vector<uint8_t>{}; }, "qelpack list {A}", 1,
         "qelpack: {A}: a plain ZIP archive, not a scrambled demo archive (qelpack pack makes one)", "",
         file_named("we_rule.qel", build_zip(demo))},
        {"archive of other data, unpacked", [] { return bytes_of(std::string(100000, 'x')); },
         "qelpack unpack {A} unpacked", 1,
         "qelpack: {A}: not a demo archive: it holds no ZIP archive, scrambled or plain"},
        {"capture, archive empty", [] { return std::vector<uint8_t>{}; }, "qel-capture --at 100 still.png", 1,
         "qel-capture: we_rule.qel: an empty file, not a demo archive", "", file_named("we_rule.qel", {})},
        // A row ending where the nearest beat is past the largest demo time.
        {"off the grid near the largest time",
         [&] {
             return build_zip(with_member(demo, "script.qel",
                                          bytes_of("# tempo 125 bpm, first beat at 300 ms\n"
                                                   "effect putpic 300 2147483600 tex.png 1.0 0 (0,0) w=640,h=480\n")));
         },
         "qel-check --off-grid {A}", 0, "",
         "script.qel:2: row 0 end 2147483600 is off the beat grid (nearest beat 2147483340 ms, 1118481:4:000)"},
        // A span the bench could not hold the frame times of.
        {"capture, bench over the longest span", [&] { return build_zip(demo); },
         "qel-capture --bench --to 2147483646 --fps 1000", 1, "qel-capture: --bench times at most 10000000 frames"},
    };
    for (const BadInput& c : cases) check(c);
}

// Archives as Info-ZIP's zip writes them: ZIP64 records (zip -fz gives them
// to every member) are read; members encrypted or compressed another way
// are named for what they are.
TEST_F(HostileInput, ArchivesFromInfoZipAreReadOrNamedForWhatTheyHold)
{
#ifndef QEL_INFO_ZIP
    GTEST_SKIP() << "Info-ZIP's zip is not installed";
#endif
    const std::vector<ArchiveMember> demo = small_demo_members();
    ASSERT_EQ(demo[2].name, "tex.png");
    const std::string texLine = std::to_string(demo[2].bytes.size()) + "\ttex.png\n";  // as listed
    const char* kModelsRead = "model duck.qel3d: 20 vertices, 24 triangles";
    const BadInput cases[] = {
        {"ZIP64 records", [&] { return info_zip(demo, "-fz"); }, "qel-check {A}", 0, "", kModelsRead},
        {"ZIP64 records, stored", [&] { return info_zip(demo, "-fz -0"); }, "qel-check {A}", 0, "", kModelsRead},
        {"ZIP64 records, listed", [&] { return info_zip(demo, "-fz"); }, "qelpack list {A}", 0, "",
         texLine.c_str()},
        {"ZIP64 member CRC", [&] { return with_byte_changed(info_zip(demo, "-fz -0"), demo, "tex.png"); },
         "qel-check {A}", 2, "qel-check: {A}: tex.png: damaged: its CRC-32 does not match its contents"},
        {"encrypted", [&] { return info_zip(demo, "-P secret"); }, "qel-check {A}", 2,
         "qel-check: {A}: musikk.mp3: encrypted: the demo reads no encrypted members (the demo would not start)"},
        {"bzip2, printed", [&] { return info_zip(demo, "-Z bzip2"); }, "qelpack cat {A} duck.qel3d", 1,
         "qelpack: {A}: duck.qel3d: compressed with bzip2 (method 12): the demo reads only stored and deflated "
         "members"},
    };
    for (const BadInput& c : cases) check(c);
}

}  // namespace
