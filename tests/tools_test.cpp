/*
 * Runs the packing and checking command-line tools on small files written to a temporary folder,
 * and compares their exit statuses and printed text with exact expectations. A typical test writes
 * a demo's files under root/in, packs them into an archive under root, then lists, unpacks or
 * checks that archive. A test that changes its input files packs again before it checks the
 * archive, while a check given the folder needs no packing. run_tool serves where the status and
 * ordinary output are enough; run_command takes a whole shell line where error messages are wanted
 * too. The fixture owns the folder, so tests share nothing on disk there.
 */
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/scramble.h"
#include "archive/zip_writer.h"
#include "demo_archive_fixture.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {


// Binary mode keeps the bytes as they are, so comparing two results compares the files byte for
// byte. A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the folders a name like "pics/a.png" needs and replaces an earlier file of that name. The
// stream is a temporary, closed at the end of its statement, so a tool started next reads the
// whole text.
void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds an archive from member names that a walk of a folder would not give, such as
// "../escaped.txt". A failed ASSERT here returns only from this helper: the calling test is marked
// failed but runs on.
void write_scrambled(const fs::path& path, const std::vector<ArchiveMember>& members)
{
    std::vector<uint8_t> zip = build_zip(members);
    // The one transform works in both directions: applied to plain zip bytes, it gives the
    // scrambled form the tools read.
    descramble(zip.data(), static_cast<uint32_t>(zip.size()));
    ASSERT_TRUE(write_file_atomically(path, zip));
}

// Gives each test an empty folder of its own and removes it afterwards, also when the test failed
// an assertion.
class Tools : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. An id can come round
        // again, so whatever an earlier run left under this name is removed first.
        root = fs::path(testing::TempDir()) / ("qel-tools-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(Tools, PackListCatUnpackRoundTrip)
{
    std::string binary(5000, '\0');
    // 31 is odd, so the low byte of i * 31 takes each of the 256 values once in every 256 steps.
    // Zeros and line ends are thus among the bytes, and any text conversion on the way would show.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31);
    write_text(root / "in/script.qel", "effect putpic 0 10 pics/a.png 1 0 (0,0) w=1,h=1\n");
    write_text(root / "in/pics/a.png", binary);
    write_text(root / "in/empty.txt", "");
    const std::string archive = (root / "we_rule.qel").string();

    ASSERT_EQ(run_tool("qelpack pack " + archive + " " + (root / "in").string()).status, 0);
    const CommandRun list = run_tool("qelpack list " + archive);
    EXPECT_EQ(list.status, 0);
    // Each line is the unpacked size, a tab and the name, in order of name; the script's one line
    // is 48 bytes with its newline.
    EXPECT_EQ(list.out, "0\tempty.txt\n5000\tpics\\a.png\n48\tscript.qel\n");

    // The name is found whatever its case. The single quotes keep the shell from taking the
    // backslash as an escape.
    const CommandRun cat = run_tool("qelpack cat " + archive + " 'PICS\\a.png'");
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(cat.out, binary);
    EXPECT_EQ(run_tool("qelpack cat " + archive + " pics/a.png").status, 1);  // folders use '\' in names

    ASSERT_EQ(run_tool("qelpack unpack " + archive + " " + (root / "out").string()).status, 0);
    for (const char* name : {"script.qel", "pics/a.png", "empty.txt"}) {
        EXPECT_EQ(read_text(root / "out" / name), read_text(root / "in" / name)) << name;
    }
}

TEST_F(Tools, UnpackRefusesNamesLeavingTheFolder)
{
    const std::string archive = (root / "evil.qel").string();
    // A name that climbs at once, an absolute one, and one that starts inside the folder but
    // climbs out later. With deep/out as the target, the first and third would land in root/deep,
    // still within the fixture's folder.
    write_scrambled(archive, {{"../escaped.txt", {'x'}},
                              {"/tmp/absolute-qel-test.txt", {'y'}},
                              {"ok/../../also.txt", {'z'}},
                              {"fine.txt", {'f'}}});
    const fs::path out = root / "deep/out";
    // A refused name makes the status 1 but does not end the run: fine.txt, the last member, is
    // still unpacked.
    EXPECT_EQ(run_tool("qelpack unpack " + archive + " " + out.string()).status, 1);
    EXPECT_FALSE(fs::exists(root / "deep/escaped.txt"));
    EXPECT_FALSE(fs::exists(root / "deep/also.txt"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-qel-test.txt"));
    EXPECT_EQ(read_text(out / "fine.txt"), "f");
}

TEST_F(Tools, PackLeavesOutTheArchiveBeingWritten)
{
    write_text(root / "in/a.txt", "a");
    // The second time the archive lies in the folder, under another spelling.
    for (const fs::path& archive : {root / "in/we_rule.qel", root / "in/../in/./we_rule.qel"}) {
        ASSERT_EQ(run_tool("qelpack pack " + archive.string() + " " + (root / "in").string()).status, 0);
    }
    // The first run leaves the archive in the folder, so the second meets it there as an input.
    // Comparing the path strings would not recognise it; the list would then have a second line.
    EXPECT_EQ(run_tool("qelpack list " + (root / "in/we_rule.qel").string()).out, "1\ta.txt\n");
}

// Editors' leftovers stay out of the archive and are named, unless the
// script names one as a texture: then the demo reads it, and it is packed.
TEST_F(Tools, PackLeavesOutEditorsLeftoversTheScriptDoesNotName)
{
    write_text(root / "in/script.qel",
               "effect putpic 0 10 4913 1 0 (0,0) w=1,h=1\n"
               "effect putpic 0 10 PICS\\Keep.png~ 1 0 (0,0) w=1,h=1\n");
    // "pics/4913" is left out although the script names "4913", since the match is on the whole
    // name, folder included.
    const std::vector<std::string> leftovers = {".script.qel.swp", ".script.qel.swo", "script.qel~", "#script.qel#",
                                                ".#script.qel", ".DS_Store", "pics/Thumbs.db", "pics/4913",
                                                "pics/.a.png.swx", "THUMBS.DB"};
    // The first two look like leftovers but are named by the script; "PICS\Keep.png~" matches
    // "pics/keep.png~" despite its case and separator. The others only come near a pattern:
    // "x.swp" has no leading dot, "#hash.png" no closing '#', and "49130" one digit more.
    const std::vector<std::string> kept = {"4913", "pics/keep.png~", "a~b.png", "#hash.png", "x.swp", ".hidden.png",
                                           "49130", "duck.qel3d", "musikk.mp3"};
    for (const std::string& name : leftovers) write_text(root / "in" / name, "x");
    for (const std::string& name : kept) write_text(root / "in" / name, "x");
    const std::string archive = (root / "we_rule.qel").string();
    // The order of the redirections matters: the error stream is first pointed at the captured
    // output, and only then is the ordinary output thrown away. The other way round both would be
    // lost.
    const CommandRun pack = run_command(std::string(QEL_BINARY_DIR) + "/tools/qelpack pack " + archive + " " +
                                        (root / "in").string() + " 2>&1 >/dev/null");
    EXPECT_EQ(pack.status, 0);
    for (const std::string& name : leftovers) {
        EXPECT_NE(pack.out.find("qelpack: skipped " + (root / "in" / name).string() +
                                ": an editor's leftover the script does not name\n"),
                  std::string::npos)
            << name << "\n" << pack.out;
    }
    // The nine names of kept and script.qel itself.
    EXPECT_NE(pack.out.find("qelpack: 10 members,"), std::string::npos) << pack.out;
    const std::string list = run_tool("qelpack list " + archive).out;
    for (const std::string& name : kept) {
        std::string member = name;
        std::replace(member.begin(), member.end(), '/', '\\');
        // The tab and newline around the name make it match whole, so "49130" or "pics\4913"
        // cannot pass for "4913".
        EXPECT_NE(list.find("\t" + member + "\n"), std::string::npos) << member << "\n" << list;
    }
}

TEST_F(Tools, PackSaysWhyItCannotWrite)
{
    write_text(root / "in/a.txt", "a");
    const std::string archive = (root / "nowhere/we_rule.qel").string();
    const CommandRun pack = run_command(std::string(QEL_BINARY_DIR) + "/tools/qelpack pack " + archive + " " +
                                        (root / "in").string() + " 2>&1 >/dev/null");
    EXPECT_EQ(pack.status, 1);
    // The whole error output is compared, so the message has to carry the system's reason and be
    // the only line.
    EXPECT_EQ(pack.out, "qelpack: cannot write " + archive + ": No such file or directory\n");
}

TEST_F(Tools, CatReportsDamagedMembers)
{
    const std::string content = "a member whose bytes get damaged";
    // The content has to lie in the zip uncompressed, because the search below looks for its bytes
    // as they stand.
    std::vector<uint8_t> zip = build_zip({{"a.txt", std::vector<uint8_t>(content.begin(), content.end())}}, false);
    const std::string plain(zip.begin(), zip.end());
    // Turns the first 'a' (0x61) into 0x60. Sizes and headers still agree, so only the checksum
    // can tell. This has to come before the scrambling, after which the content could not be
    // found.
    zip[plain.find(content)] ^= 1;
    descramble(zip.data(), static_cast<uint32_t>(zip.size()));
    const std::string archive = (root / "crc.qel").string();
    ASSERT_TRUE(write_file_atomically(archive, zip));
    const CommandRun cat = run_tool("qelpack cat " + archive + " a.txt");
    EXPECT_EQ(cat.status, 1);
    // No part of a damaged member is printed, so the checksum is compared before any output.
    EXPECT_TRUE(cat.out.empty());
    EXPECT_EQ(run_tool("qelpack cat " + archive + " nothere.txt").status, 1);
    EXPECT_EQ(run_tool("qelpack list " + (root / "missing.qel").string()).status, 1);
}

// A scene of more rows than the warm-up draws is named; the same rows
// spread over scenes of their texture's shape are not.
TEST_F(Tools, CheckWarnsOfScenesTheWarmUpLeavesOut)
{
    for (const ArchiveMember& member : small_demo_members()) {
        write_text(root / "in" / member.name, std::string(member.bytes.begin(), member.bytes.end()));
    }
    // Row i runs from i * spacing for 1000 ms: spacing 0 puts all rows in one scene, while at 1000
    // row 1 starts at 1000, where row 0 ends. The status is tested with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    const auto check_with_rows = [&](int32_t rows, int32_t spacing) {
        std::string script;
        for (int32_t i = 0; i < rows; ++i) {
            script += "effect putpic " + std::to_string(i * spacing) + " " + std::to_string(i * spacing + 1000) +
                      " tex.png 0 0 (0,0) w=16,h=16\n";
        }
        write_text(root / "in/script.qel", script);
        const std::string archive = (root / "demo.qel").string();
        EXPECT_EQ(run_tool("qelpack pack " + archive + " " + (root / "in").string()).status, 0);
        return run_tool("qel-check " + archive).out;
    };
    const std::string crowded = check_with_rows(600, 0);
    EXPECT_NE(crowded.find("warning: script.qel: the warm-up before the music draws 512 rows, and 1 scene (effects "
                           "and texture shapes drawn together) is beyond them: it may stutter the first time it is "
                           "drawn"),
              std::string::npos)
        << crowded;
    // Also 600 rows, more than the 512 drawn, but no scene is new to the warm-up, so the total
    // alone must not warn.
    const std::string spread = check_with_rows(600, 1000);
    EXPECT_EQ(spread.find("warm-up"), std::string::npos) << spread;
}

TEST_F(Tools, CheckPrintsTheTablesTabSeparated)
{
    const std::vector<ArchiveMember> demo = small_demo_members();
    for (const ArchiveMember& member : demo) {
        // The files get lower-case names, while the script below spells one of them "Logo.png" and
        // "logo.PNG".
        const std::string name = member.name == "tex.png" ? "logo.png" : member.name == "env.jpg" ? "chrome.jpg" : member.name;
        write_text(root / "in" / name, std::string(member.bytes.begin(), member.bytes.end()));
    }
    write_text(root / "in/script.qel",
               "; a comment\n"
               "effect putpic 0 1920 Logo.png 0.1 2 (10,20) w=300,h=200\r\n"
               "effect nosuch 0 99999 logo.PNG 1 0\n"
               "effect metaballz 1920 3840 chrome.jpg 0.5 2\n");
    const std::string archive = (root / "demo.qel").string();
    ASSERT_EQ(run_tool("qelpack pack " + archive + " " + (root / "in").string()).status, 0);

    const CommandRun table = run_tool("qel-check --table " + archive);
    EXPECT_EQ(table.status, 0);
    // Both spellings share texture 0, listed as first written. The rectangle is printed as edges:
    // (10,20) with w=300,h=200 ends at 310, 220. 0.1 appears as the nearest float to nine digits.
    // The unknown effect takes no row, so metaballz is row 1, the spare row 2 stays zero, and
    // lastEnd is 3840, not 99999.
    EXPECT_EQ(table.out,
              "texture\t0\tLogo.png\n"
              "texture\t1\tchrome.jpg\n"
              "effect\t0\t1\t0\t1920\t0\t0.100000001\t2\t10\t20\t310\t220\n"
              "effect\t1\t4\t1920\t3840\t1\t0.5\t2\t0\t0\t0\t0\n"
              "effect\t2\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
              "lastEnd\t3840\n");

    const CommandRun report = run_tool("qel-check " + archive);
    // An unknown effect is only a warning and leaves the status at 0; a missing texture gives 2
    // and a damaged image 3 below.
    EXPECT_EQ(report.status, 0);
    EXPECT_NE(report.out.find("unknown effect \"nosuch\""), std::string::npos) << report.out;

    fs::remove(root / "in/chrome.jpg");
    ASSERT_EQ(run_tool("qelpack pack " + archive + " " + (root / "in").string()).status, 0);
    const CommandRun missing = run_tool("qel-check " + archive);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("warning: chrome.jpg: missing from the archive (the demo would stop here)"),
              std::string::npos)
        << missing.out;

    // A JPEG cut in half is drawn as far as it decodes, and said to be.
    const std::vector<uint8_t> jpeg = encode_jpeg(make_image(128, 128, [](uint32_t x, uint32_t y) {
        return ((x * 37) ^ (y * 91)) << 8 | 0xFF;
    }));
    // The headers come first in a JPEG, so the front half still tells the picture's size and the
    // data runs out partway through the image.
    write_text(root / "in/chrome.jpg", std::string(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)));
    ASSERT_EQ(run_tool("qelpack pack " + archive + " " + (root / "in").string()).status, 0);
    const CommandRun cut = run_tool("qel-check " + archive);
    EXPECT_EQ(cut.status, 3);
    EXPECT_NE(cut.out.find("warning: chrome.jpg: JPEG: Premature end of JPEG file (drawn as far as it decodes)"),
              std::string::npos)
        << cut.out;
    EXPECT_NE(report.out.find("warning: script.qel:3: unknown effect \"nosuch\""), std::string::npos) << report.out;

    EXPECT_EQ(run_tool("qel-check " + (root / "nothere.qel").string()).status, 1);
    EXPECT_EQ(run_tool("qel-check").status, 1);
}

// A demo's folder is checked as the archive packed from it: the same
// report, warnings with their file lines, failures and exit status.
TEST_F(Tools, CheckReadsAFolderAsTheArchivePackedFromIt)
{
    for (const ArchiveMember& member : small_demo_members()) {
        write_text(root / "in" / member.name, std::string(member.bytes.begin(), member.bytes.end()));
    }
    write_text(root / "in/script.qel",
               "effect putpic 0 1000 tex.png 1 0 (0,0) w=16,h=16\n"
               "effect nosuch 0 1000 tex.png 1 0\n"
               "effect putpic 500 500 pics\\broken.png 1 0\n");
    // The signature of another format and nothing after it, under a .png name: the file is there
    // but cannot be decoded, which gives status 3 rather than the 2 of a missing one.
    write_text(root / "in/pics/broken.png", "GIF89a");
    // Packing leaves this file out, so the folder holds something the archive does not, and the
    // reports must agree all the same.
    write_text(root / "in/.script.qel.swp", "left by an editor");
    const std::string folder = (root / "in").string(), archive = (root / "demo.qel").string();
    ASSERT_EQ(run_tool("qelpack pack " + archive + " " + folder).status, 0);

    // Messages contain the path they were given, so it is replaced by "DEMO" to make the two
    // reports comparable. Each search resumes at the replacement, which is shorter than the path
    // and cannot contain it, so the loop ends.
    const auto check = [&](const std::string& path) {
        CommandRun run = run_command(std::string(QEL_BINARY_DIR) + "/tools/qel-check " + path + " 2>&1");
        for (size_t at = run.out.find(path); at != std::string::npos; at = run.out.find(path, at)) {
            run.out.replace(at, path.size(), "DEMO");
        }
        return run;
    };
    const CommandRun packed = check(archive), unpacked = check(folder);
    EXPECT_EQ(unpacked.status, 3);
    EXPECT_EQ(unpacked.status, packed.status);
    EXPECT_EQ(unpacked.out, packed.out);
    for (const char* warning : {"warning: script.qel:2: unknown effect \"nosuch\"",
                                "warning: script.qel:3: row 1 is never drawn",
                                "qel-check: DEMO: pics\\broken.png: not an image the demo can decode"}) {
        EXPECT_NE(unpacked.out.find(warning), std::string::npos) << warning << "\n" << unpacked.out;
    }
}

// Off-grid rows are named at their lines of the script, which an unknown
// effect line (it fills no row) and comments set apart from the rows.
TEST_F(Tools, CheckNamesOffGridRowsAtTheirLines)
{
    for (const ArchiveMember& member : small_demo_members()) {
        write_text(root / "in" / member.name, std::string(member.bytes.begin(), member.bytes.end()));
    }
    write_text(root / "in/script.qel",
               "# tempo 125 bpm, first beat at 0 ms\n"
               "effect putpic 0 1560 tex.png 1 0\n"
               "effect nosuch 10 20 tex.png 1 0\n"
               "\n"
               "effect putpic 1621 1700 tex.png 1 0\n");
    const std::string folder = (root / "in").string();
    const CommandRun beats = run_tool("qel-check --off-grid " + folder);
    EXPECT_EQ(beats.status, 0);
    EXPECT_EQ(beats.out,
              "tempo 125 bpm, first beat at 0 ms\n"
              "script.qel:2: row 0 end 1560 is off the beat grid (nearest beat 1440 ms, 1:4:000)\n"
              "script.qel:5: row 1 start 1621 is off the beat grid (nearest beat 1440 ms, 1:4:000)\n"
              "script.qel:5: row 1 end 1700 is off the beat grid (nearest beat 1920 ms, 2:1:000)\n");
    const CommandRun starts = run_tool("qel-check --off-grid=16th,starts " + folder);
    EXPECT_EQ(starts.status, 0);
    // A 16th is 120 ms: 1560 is exactly 13 of them, and 1621 is just past the middle between 1560
    // and 1680. The end at 1700 is off this grid as well, but "starts" leaves ends out.
    EXPECT_EQ(starts.out,
              "tempo 125 bpm, first beat at 0 ms\n"
              "script.qel:5: row 1 start 1621 is off the 16th grid (nearest 16th 1680 ms, 1:4:240)\n");
    write_text(root / "in/script.qel", "# tempo 125 bpm\neffect putpic 0 1560 tex.png 1 0\n");
    EXPECT_EQ(run_tool("qel-check --off-grid=16th " + folder).out,
              "tempo 125 bpm, first beat at 0 ms\nevery row starts and ends on the 16th grid\n");
    // "starts" without a grid keeps the beat grid, so the end at 1560, off the beat, goes
    // unmentioned.
    EXPECT_EQ(run_tool("qel-check --off-grid=starts " + folder).out,
              "tempo 125 bpm, first beat at 0 ms\nevery row starts on a beat\n");
    // Bar 2 cut to two beats at 2880 ms, where bar 3 starts in 3/4 at 60 bpm.
    write_text(root / "in/script.qel", "# tempo 125 bpm\n# tempo 60 bpm, 3/4, first beat at 2880 ms\n"
                                       "effect putpic 2880 4880 tex.png 1 0\n");
    // Bars in the second section last 3000 ms, so bar 3 starts at 2880 and bar 4 at 5880. 4880 is
    // 2000 ms from the one and 1000 ms from the other.
    EXPECT_EQ(run_tool("qel-check --off-grid=bar " + folder).out,
              "tempo 125 bpm, first beat at 0 ms\ntempo 60 bpm, 3/4, first beat at 2880 ms\n"
              "script.qel:3: row 0 end 4880 is off the bar grid (nearest bar 5880 ms, 4:1:000)\n");
    // An empty choice, an unknown grid and two grids at once are refused with status 1 before any
    // report is printed.
    for (const char* bad : {"--off-grid=", "--off-grid=32nd", "--off-grid=bar,beat"}) {
        const CommandRun refused = run_tool(std::string("qel-check ") + bad + " " + folder);
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_EQ(refused.out, "") << bad;
    }
}

}  // namespace
