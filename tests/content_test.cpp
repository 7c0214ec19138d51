// Checks of the demo's generated content as the build leaves it in
// BUILD/demo: the archive, its script and textures, the models, the music and
// the video, and that every generator writes the same bytes when run again.

#ifdef QEL_HAVE_CONTENT

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../content/textures.h"
#include "../content/track.h"
#include "archive/archive_file.h"
#include "math/matrix4.h"
#include "effects/video_frames.h"
#include "models/model_loader.h"
#include "music/mp3_decode.h"
#include "render/image_decode.h"
#include "render/recording_device.h"
#include "script/script.h"
#include "demo/demo_state.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemoDir = std::string(QEL_BINARY_DIR) + "/demo/";
const std::string kArchivePath = kDemoDir + "we_rule.qel";
const std::string kVideoPath = kDemoDir + "video.avi";
const char* const kMissingHint = "build the target demo_content first";

std::vector<uint8_t> member(Archive& archive, const char* name)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    if (archive.extract(name, &data, &size)) bytes.assign(data, data + size);
    std::free(data);
    return bytes;
}

std::vector<uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> missingTextures;

void note_missing(DemoState&, const char* name, TextureFailure, const char*)
{
    missingTextures.push_back(name);
}

// The tables built from the archive's script exactly as the loading step
// builds them, textures made on a recording device.
struct LoadedDemo {
    LoadedArchive loaded;
    RecordingDevice device;
    DemoState demo;

    bool load()
    {
        if (!loaded.open(kArchivePath.c_str())) return false;
        const std::vector<uint8_t> script = member(loaded.archive, "script.qel");
        if (script.empty()) return false;
        device.recordGeometry = false;
        demo.device = &device;
        demo.archive = &loaded.archive;
        demo.onTextureProblem = note_missing;
        missingTextures.clear();
        build_tables(demo, reinterpret_cast<const char*>(script.data()), script.size());
        return true;
    }
    ~LoadedDemo() { release_tables(demo); }
};

TEST(DemoContent, ScriptUsesEveryKindWithItsTextures)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    const DemoState& demo = loaded.demo;
    ASSERT_FALSE(demo.effects.empty());

    std::set<int32_t> kinds;
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& e = demo.effects[i];
        SCOPED_TRACE("row " + std::to_string(i));
        kinds.insert(e.kind);
        EXPECT_NE(e.kind, KindNone);
        EXPECT_LT(e.start, e.end);
        EXPECT_GT(e.right, e.x);
        EXPECT_GT(e.bottom, e.y);
        EXPECT_NE(demo.textures[size_t(e.textureSlot)].texture, nullptr);
    }
    EXPECT_EQ(kinds.size(), 9u);
    EXPECT_EQ(*kinds.begin(), KindPutpic);
    EXPECT_EQ(*kinds.rbegin(), KindDuckfield);
    EXPECT_TRUE(missingTextures.empty()) << missingTextures.front();
}

// A row that fills the whole picture: a scene or a background.
// The strength of a fade step named NAME_NN.png, "" for any other name.
std::string strength_step(const std::string& name)
{
    const size_t dot = name.rfind(".png");
    if (dot == std::string::npos || dot < 3 || dot + 4 != name.size() || name[dot - 3] != '_') return "";
    const std::string digits = name.substr(dot - 2, 2);
    return std::isdigit(static_cast<unsigned char>(digits[0])) && std::isdigit(static_cast<unsigned char>(digits[1])) ? digits : "";
}

bool covers_picture(const EffectEntry& e)
{
    if (e.kind == KindParticles) return false;
    if (e.kind != KindPutpic) return true;
    return e.x <= 0 && e.y <= 0 && e.right >= 640 && e.bottom >= 480;
}

// The picture keeps time with the music: scenes change only on phrase lines
// (four bars), accents shorter than a bar start on a beat, and every kick
// and crash of the main and finale sections has its accent.
TEST(DemoContent, ScenesChangeOnPhrasesAndAccentsFollowTheBeat)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    const DemoState& demo = loaded.demo;
    constexpr int32_t kBeatMs = track::kBarMs / 4, kPhraseMs = 4 * track::kBarMs;

    // An accent or a fade may change in steps: short rows that each take
    // over, at the same place, where the one before ended. Its first step
    // is the one that keeps time.
    auto step_before = [&](const EffectEntry& e) -> const EffectEntry* {
        for (const EffectEntry& o : demo.effects) {
            if (o.end == e.start && o.end - o.start < track::kBarMs && o.kind == e.kind && o.x == e.x &&
                o.y == e.y && o.right == e.right && o.bottom == e.bottom) {
                return &o;
            }
        }
        return nullptr;
    };

    // Under the last, opaque black row nothing shows: scenes may end where it
    // starts.
    int32_t blackFrom = demo.lastEnd;
    for (const EffectEntry& e : demo.effects) {
        if (e.end == demo.lastEnd && covers_picture(e)) blackFrom = e.start;
    }

    std::set<int32_t> accents, bursts;
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& e = demo.effects[i];
        SCOPED_TRACE("row " + std::to_string(i) + " from " + std::to_string(e.start));
        // The duck's bill and pupils follow the duck from frame to frame, not the beat.
        const std::string texture = demo.textures[size_t(e.textureSlot)].name;
        if (e.kind == KindPutpic && (texture.rfind("pupil", 0) == 0 || texture.rfind("bill_", 0) == 0)) continue;
        const bool accent = e.end - e.start < track::kBarMs;
        if (accent) {
            const EffectEntry* first = &e;
            for (int steps = 0; first->start % kBeatMs != 0 && steps < 64; ++steps) {
                const EffectEntry* before = step_before(*first);
                if (!before) break;
                first = before;
            }
            // A burst of sparks (a swarm for a bar or less) may come in up to
            // two display frames after its crash, off a new scene's first frames.
            const int32_t late = first->start % kBeatMs;
            EXPECT_LE(late, e.kind == KindParticles ? 34 : 0) << "an accent off the beat";
            if (e.kind == KindParticles) bursts.insert(e.start - late);
            // An accent may be laid in parts (a glow framing the picture).
            if (first == &e) accents.insert(e.start);
            continue;
        }
        EXPECT_EQ(e.start % kBeatMs, 0);
        EXPECT_EQ(e.start % track::kBarMs, 0);
        if (e.end != demo.lastEnd && e.end != blackFrom) {
            EXPECT_EQ(e.end % track::kBarMs, 0);
        }
        if (e.kind == KindParticles && e.end - e.start == track::kBarMs) bursts.insert(e.start);
    }

    // What fills the picture at time t: the kinds and textures of the
    // whole-picture rows (a new phase of the same effect is no new scene).
    auto scene_at = [&](int32_t t) {
        std::set<std::pair<int32_t, int32_t>> scene;
        for (const EffectEntry& e : demo.effects) {
            if (e.start < t && t <= e.end && e.end - e.start >= track::kBarMs && covers_picture(e)) {
                scene.insert({e.kind, e.textureSlot});
            }
        }
        return scene;
    };
    for (const EffectEntry& e : demo.effects) {
        for (int32_t t : {e.start, e.end}) {
            if (t == 0 || t >= blackFrom || scene_at(t) == scene_at(t + 1)) continue;
            EXPECT_EQ(t % kPhraseMs, 0) << "the scene changes mid-phrase at " << t << " ms";
        }
    }

    auto main_or_finale = [](int bar) {
        return (bar >= track::kMainBar && bar < track::kBreakBar) || (bar >= track::kFinaleBar && bar < track::kOutroBar);
    };
    for (int bar = 0; bar < track::kBars; ++bar) {
        for (int beat = 0; beat < 4; ++beat) {
            if (!track::kick_on(bar, beat)) continue;
            // A cut to a new scene marks the kick it falls on.
            const int32_t t = track::bar_ms(bar) + beat * kBeatMs;
            EXPECT_TRUE(accents.count(t) || scene_at(t) != scene_at(t + 1)) << "no accent on the kick of bar " << bar << " beat " << beat;
        }
    }
    for (int bar : track::kCrashBars) {
        if (!main_or_finale(bar)) continue;
        EXPECT_TRUE(bursts.count(track::bar_ms(bar))) << "no burst of particles on the crash of bar " << bar;
    }
}

// The last scene stays until the final chord has died away, and not past
// the end of the music.
TEST(DemoContent, LastSceneRunsUntilTheRingOutHasFaded)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    const std::vector<uint8_t> mp3 = member(loaded.loaded.archive, "musikk.mp3");
    Pcm pcm;
    ASSERT_TRUE(decode_mp3(mp3.data(), mp3.size(), pcm));

    // The start of the last 10 ms window louder than -60 dBFS.
    const int64_t window = pcm.rate / 100;
    int64_t lastLoud = 0;
    for (int64_t from = 0; from + window <= int64_t(pcm.frameCount()); from += window) {
        double energy = 0;
        for (int64_t i = from * pcm.channels; i < (from + window) * pcm.channels; ++i) {
            energy += double(pcm.samples[size_t(i)]) * pcm.samples[size_t(i)];
        }
        const double rms = std::sqrt(energy / double(window * pcm.channels)) / 32768.0;
        if (rms > 0.001) lastLoud = from;
    }
    const int64_t fadedMs = (lastLoud + window) * 1000 / pcm.rate;
    EXPECT_GT(fadedMs, int64_t(track::bar_ms(track::kBars))) << "the chord rings on past the last bar";
    EXPECT_GE(loaded.demo.lastEnd, fadedMs);
    EXPECT_LE(loaded.demo.lastEnd, track::kTrackMs);
}

TEST(DemoContent, TexturesDecodeAndOverlaysCarryAlpha)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    const DemoState& demo = loaded.demo;

    // Textures that are blended by their alpha: the cards laid over scenes
    // (putpic rows smaller than the picture) and the particle sprites.
    std::set<int32_t> needAlpha;
    for (const EffectEntry& e : demo.effects) {
        const bool overlay = e.kind == KindPutpic && (e.right - e.x < 640 || e.bottom - e.y < 480);
        if (overlay || e.kind == KindParticles) needAlpha.insert(e.textureSlot);
    }
    ASSERT_FALSE(needAlpha.empty());

    for (size_t slot = 0; slot < demo.textures.size(); ++slot) {
        const char* name = demo.textures[slot].name;
        if (!name[0]) continue;
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = member(loaded.loaded.archive, name);
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), image, error)) << error;
        EXPECT_GE(std::min(image.width, image.height), 64u);
        if (!needAlpha.count(int32_t(slot))) continue;
        uint8_t lowest = 255, highest = 0;
        for (size_t i = 3; i < image.pixels.size(); i += 4) {
            lowest = std::min(lowest, image.pixels[i]);
            highest = std::max(highest, image.pixels[i]);
        }
        EXPECT_EQ(lowest, 0) << "an overlay needs see-through parts";
        // Full strength shows clearly somewhere: a card or a glow has solid
        // parts, a light laid over a scene at least mostly opaque ones.
        if (strength_step(name).empty()) {
            EXPECT_GE(highest, 160) << "an overlay needs solid parts";
        }
    }
}

// The steps of a fade: NAME_NN.png is NAME.png at NN percent of its opacity.
TEST(DemoContent, FadeStepsHaveTheirStrength)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    auto highest_alpha = [&](const std::string& name) {
        const std::vector<uint8_t> bytes = member(loaded.loaded.archive, name.c_str());
        RgbaImage image;
        std::string error;
        int highest = -1;
        if (!decode_image(bytes.data(), bytes.size(), image, error)) return highest;
        for (size_t i = 3; i < image.pixels.size(); i += 4) highest = std::max(highest, int(image.pixels[i]));
        return highest;
    };
    int steps = 0;
    for (const TextureSlot& slot : loaded.demo.textures) {
        const std::string name = slot.name, percent = strength_step(name);
        if (percent.empty()) continue;
        SCOPED_TRACE(name);
        ++steps;
        const std::string base = name.substr(0, name.size() - percent.size() - 5) + ".png";
        const int full = highest_alpha(base), step = highest_alpha(name);
        ASSERT_GT(full, 0) << base << " is missing";
        EXPECT_NEAR(step, full * std::stoi(percent) / 100.0, 1.5);
    }
    EXPECT_GT(steps, 0);
}

// The picture ends black: at the last end the last row drawn over the whole
// picture is opaque black, reached through steps that only darken.
TEST(DemoContent, PictureFadesToBlackByTheEnd)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    const DemoState& demo = loaded.demo;
    auto texture_of = [&](const EffectEntry& e) {
        const std::vector<uint8_t> bytes = member(loaded.loaded.archive, demo.textures[size_t(e.textureSlot)].name);
        RgbaImage image;
        std::string error;
        EXPECT_TRUE(decode_image(bytes.data(), bytes.size(), image, error)) << error;
        return image;
    };
    const EffectEntry* last = nullptr;
    for (const EffectEntry& e : demo.effects) {
        if (e.start < demo.lastEnd && demo.lastEnd <= e.end) last = &e;
    }
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->kind, KindPutpic);
    ASSERT_TRUE(covers_picture(*last));
    const RgbaImage black = texture_of(*last);
    for (size_t i = 0; i < black.pixels.size(); i += 4) {
        ASSERT_EQ(black.pixels[i] | black.pixels[i + 1] | black.pixels[i + 2], 0) << "not black";
        ASSERT_EQ(black.pixels[i + 3], 255) << "not opaque";
    }

    // Back through the steps that lead to it (short rows; the scene under
    // them ends where the black is opaque): each lets less of the picture
    // through than the one before it, over at least a second.
    const EffectEntry* step = last;
    int from = last->start, count = 0;
    double opacity = 255;
    for (bool found = true; found;) {
        found = false;
        for (const EffectEntry& e : demo.effects) {
            if (e.end != step->start || e.kind != KindPutpic || !covers_picture(e) || e.end - e.start >= track::kBarMs) continue;
            const RgbaImage image = texture_of(e);
            ASSERT_FALSE(image.pixels.empty());
            const double alpha = image.pixels[3];
            EXPECT_LT(alpha, opacity) << "a step from " << e.start << " is no darker than the one after it";
            opacity = alpha, step = &e, from = e.start, found = true;
            ++count;
            break;
        }
    }
    EXPECT_GE(count, 4);
    EXPECT_GE(last->start - from, 1000);
}

// A putpic row as the picture shows it: its texture laid over its rectangle
// with texture coordinates 0.01 to 0.99, sampled bilinearly at the centre of
// a picture pixel.
struct LaidTexture {
    const EffectEntry* row = nullptr;
    RgbaImage image;

    bool covers(int px, int py) const { return px >= row->x && px < row->right && py >= row->y && py < row->bottom; }

    // Red, green, blue and opacity from 0 to 1.
    std::array<double, 4> at(int px, int py) const
    {
        const double u = 0.01 + 0.98 * (px + 0.5 - row->x) / (row->right - row->x);
        const double v = 0.01 + 0.98 * (py + 0.5 - row->y) / (row->bottom - row->y);
        const double tx = std::clamp(u * image.width - 0.5, 0.0, image.width - 1.0);
        const double ty = std::clamp(v * image.height - 0.5, 0.0, image.height - 1.0);
        const uint32_t x0 = uint32_t(tx), y0 = uint32_t(ty);
        const uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
        const double fx = tx - x0, fy = ty - y0;
        std::array<double, 4> result{};
        for (int c = 0; c < 4; ++c) {
            auto texel = [&](uint32_t x, uint32_t y) { return image.pixels[(size_t(y) * image.width + x) * 4 + c] / 255.0; };
            result[c] = (texel(x0, y0) * (1 - fx) + texel(x1, y0) * fx) * (1 - fy) + (texel(x0, y1) * (1 - fx) + texel(x1, y1) * fx) * fy;
        }
        return result;
    }

    // Blended over colour, as putpic blends: by the texture's opacity.
    void over(std::array<double, 3>& colour, int px, int py) const
    {
        if (!covers(px, py)) return;
        const std::array<double, 4> t = at(px, py);
        for (int c = 0; c < 3; ++c) colour[c] = t[c] * t[3] + colour[c] * (1 - t[3]);
    }
};

LaidTexture laid(LoadedDemo& loaded, const EffectEntry& row)
{
    LaidTexture laidTexture;
    laidTexture.row = &row;
    const std::vector<uint8_t> bytes = member(loaded.loaded.archive, loaded.demo.textures[size_t(row.textureSlot)].name);
    std::string error;
    EXPECT_TRUE(decode_image(bytes.data(), bytes.size(), laidTexture.image, error)) << error;
    return laidTexture;
}

bool named(const LoadedDemo& loaded, const EffectEntry& row, const std::string& prefix)
{
    return row.kind == KindPutpic && std::string(loaded.demo.textures[size_t(row.textureSlot)].name).rfind(prefix, 0) == 0;
}

// The picture-overlay rows that show at t (start < t <= end) and pass keep.
std::vector<LaidTexture> laid_at(LoadedDemo& loaded, int32_t t, const std::function<bool(const EffectEntry&)>& keep)
{
    std::vector<LaidTexture> rows;
    for (const EffectEntry& e : loaded.demo.effects) {
        if (e.kind == KindPutpic && e.start < t && t <= e.end && keep(e)) rows.push_back(laid(loaded, e));
    }
    return rows;
}

// The kick's glow is laid in parts that leave the middle of the picture
// undrawn. Together they must make one glow: no two overlap, and across
// every border, between two parts or from a part to the undrawn middle,
// the opacity runs on without a step.
TEST(DemoContent, KickGlowPartsJoinWithoutSeams)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    int32_t firstGlow = -1;
    for (const EffectEntry& e : loaded.demo.effects) {
        if (named(loaded, e, "pulse_") && (firstGlow < 0 || e.start < firstGlow)) firstGlow = e.start;
    }
    ASSERT_GE(firstGlow, 0);
    const std::vector<LaidTexture> parts = laid_at(loaded, firstGlow + 1, [&](const EffectEntry& e) { return named(loaded, e, "pulse_"); });
    ASSERT_GE(parts.size(), 2u);

    auto part_at = [&](int px, int py) -> const LaidTexture* {
        const LaidTexture* found = nullptr;
        for (const LaidTexture& part : parts) {
            if (!part.covers(px, py)) continue;
            EXPECT_EQ(found, nullptr) << "two parts of the glow cover " << px << ", " << py;
            found = &part;
        }
        return found;
    };
    double worst = 0, strongest = 0;
    int worstX = 0, worstY = 0;
    for (int py = 0; py < 480; ++py) {
        for (int px = 0; px < 640; ++px) {
            const LaidTexture* here = part_at(px, py);
            if (!here) continue;
            const double alpha = here->at(px, py)[3];
            strongest = std::max(strongest, alpha);
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const int qx = px + dx, qy = py + dy;
                if (qx < 0 || qy < 0 || qx >= 640 || qy >= 480 || here->covers(qx, qy)) continue;
                const LaidTexture* there = part_at(qx, qy);
                // Across the borders the glow itself changes by about a
                // level from one pixel to the next; a seam is a step of many.
                const double step = std::fabs(alpha - (there ? there->at(qx, qy)[3] : 0.0));
                if (step > worst) worst = step, worstX = px, worstY = py;
            }
        }
    }
    EXPECT_LE(worst * 255, 4.0) << "a step in the glow at " << worstX << ", " << worstY;
    EXPECT_GE(strongest, 0.5) << "the glow is too faint to see";
}

// Where a kick falls on a crash, the flash and the glow are laid as one
// layer: at every moment of the fall, and at the rim, the sides and the
// middle of the picture, it must show what the crash's own flash steps with
// the kick's own glow steps over them show elsewhere.
TEST(DemoContent, ACrashOnAKickShowsItsFlashWithTheGlowOverIt)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    int plainCrash = -1, crashOnKick = -1, plainKick = -1;
    for (int bar : track::kCrashBars) {
        if (bar == 0) continue;
        (track::kick_on(bar, 0) ? crashOnKick : plainCrash) = bar;
    }
    ASSERT_GE(plainCrash, 0);
    ASSERT_GE(crashOnKick, 0);
    // A kick of the same section, whose glow has the same colour.
    if (track::kick_on(crashOnKick, 1)) plainKick = track::bar_ms(crashOnKick) + track::kBarMs / 4;
    ASSERT_GE(plainKick, 0);

    auto accent = [&](const EffectEntry& e) { return e.end - e.start < track::kBarMs && !named(loaded, e, "dark"); };
    auto full_picture = [&](const EffectEntry& e) { return accent(e) && covers_picture(e); };
    const std::pair<int, int> pixels[] = {{2, 2}, {50, 30}, {320, 6}, {6, 240}, {160, 120}, {320, 240}, {630, 470}};
    int compared = 0;
    for (int32_t after : {1, 10, 20, 40, 70, 90, 110, 140, 180, 210, 230, 300}) {
        SCOPED_TRACE(std::to_string(after) + " ms after the beat");
        const std::vector<LaidTexture> flash = laid_at(loaded, track::bar_ms(plainCrash) + after, full_picture);
        const std::vector<LaidTexture> glow = laid_at(loaded, plainKick + after, [&](const EffectEntry& e) { return accent(e) && named(loaded, e, "pulse_"); });
        const std::vector<LaidTexture> both = laid_at(loaded, track::bar_ms(crashOnKick) + after, full_picture);
        ASSERT_EQ(flash.size(), 1u);
        ASSERT_EQ(both.size(), 1u);
        for (const auto& [px, py] : pixels) {
            const std::array<double, 3> under = {0.4, 0.3, 0.5};
            std::array<double, 3> expected = under, shown = under;
            flash[0].over(expected, px, py);
            for (const LaidTexture& part : glow) part.over(expected, px, py);
            both[0].over(shown, px, py);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(shown[c] * 255, expected[c] * 255, 6.0) << "channel " << c << " at " << px << ", " << py;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

const char* texture_name(const LoadedDemo& loaded, const EffectEntry& row)
{
    return loaded.demo.textures[size_t(row.textureSlot)].name;
}

// The intro moves from its first second: within every second a row comes
// in (over the stars, which drift too slowly and small to carry it).
TEST(DemoContent, OpeningChangesWithinEverySecond)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    for (int32_t from = 0; from + 1000 <= track::bar_ms(track::kBuildBar); from += 1000) {
        bool changes = false;
        for (const EffectEntry& e : loaded.demo.effects) changes |= e.start > from && e.start <= from + 1000;
        EXPECT_TRUE(changes) << "the picture stands still from " << from << " to " << from + 1000 << " ms";
    }
}

// The picture follows the drums and effects of the music: each of these
// moments has an accent of its own (a short row that is not the kick's glow
// or a crash's flash), and no two fills or rolls look the same. The
// moments are those of drums_for_bar and effects in song.cpp.
TEST(DemoContent, ClapsRollsFillsAndTheRiserHaveTheirAccents)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    constexpr int32_t kBeatMs = track::kBarMs / 4;
    struct Moment {
        const char* what;
        int bar, beat;
        bool ownLook;  // a fill or roll: its accent differs from the others'
    };
    std::vector<Moment> moments = {{"the roll of bar", 15, 0, true}, {"the roll of bar", 39, 0, true}};
    for (int bar : {23, 31, 47, 55}) moments.push_back({"the fill of bar", bar, 3, true});
    for (int bar = 12; bar < track::kMainBar; ++bar) {
        for (int beat : {1, 3}) moments.push_back({"the clap of bar", bar, beat, false});
    }
    // None of these moments falls on a crash: the accent is any short row
    // but the kick's glow.
    auto beat_accent = [&](const EffectEntry& e) { return e.end - e.start < track::kBarMs && !named(loaded, e, "pulse_"); };
    std::map<std::vector<std::string>, std::string> looks;
    for (const Moment& m : moments) {
        const int32_t t = track::bar_ms(m.bar) + m.beat * kBeatMs;
        const std::string where = std::string(m.what) + " " + std::to_string(m.bar) + " beat " + std::to_string(m.beat);
        std::vector<std::string> look;  // what is laid from the moment to the end of its bar
        bool accent = false;
        for (const EffectEntry& e : loaded.demo.effects) {
            if (e.kind != KindPutpic || e.start < t || e.start >= track::bar_ms(m.bar + 1)) continue;
            if (e.start == t && beat_accent(e)) accent = true;
            if (!named(loaded, e, "pulse_")) look.push_back(std::string(texture_name(loaded, e)) + " " + std::to_string(e.start - t));
        }
        EXPECT_TRUE(accent) << "no accent on " << where;
        if (!m.ownLook) continue;
        std::sort(look.begin(), look.end());
        const auto [it, fresh] = looks.emplace(look, where);
        EXPECT_TRUE(fresh) << where << " looks as " << it->second << " does";
    }

    // The riser of bars 14 and 15 has a row of its own over its two bars.
    bool riser = false;
    for (const EffectEntry& e : loaded.demo.effects) {
        riser |= e.start == track::bar_ms(14) && e.end == track::bar_ms(track::kMainBar) && !covers_picture(e);
    }
    EXPECT_TRUE(riser) << "nothing follows the riser of bars 14 and 15";
}

// The kick's glow is the same within a section and differs from every other
// section's, so that each part of the track has an accent of its own.
TEST(DemoContent, KickGlowsDifferFromSectionToSection)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    const int firstBars[] = {track::kBuildBar, track::kMainBar, track::kBreakBar, track::kFinaleBar, track::kOutroBar, track::kBars};
    std::map<std::set<std::string>, int> sectionOf;  // a glow's textures: the section showing it
    for (int section = 0; section + 1 < int(std::size(firstBars)); ++section) {
        std::set<std::set<std::string>> glows;
        for (int bar = firstBars[section]; bar < firstBars[section + 1]; ++bar) {
            for (int beat = 1; beat < 4; ++beat) {
                if (!track::kick_on(bar, beat)) continue;
                std::set<std::string> glow;
                for (const EffectEntry& e : loaded.demo.effects) {
                    const int32_t t = track::bar_ms(bar) + beat * track::kBarMs / 4;
                    if (e.start >= t && e.start < t + 240 && named(loaded, e, "pulse_")) glow.insert(texture_name(loaded, e));
                }
                glows.insert(glow);
            }
        }
        SCOPED_TRACE("the section from bar " + std::to_string(firstBars[section]));
        ASSERT_EQ(glows.size(), 1u) << "the kicks of a section glow differently";
        const auto [it, fresh] = sectionOf.emplace(*glows.begin(), firstBars[section]);
        EXPECT_TRUE(fresh) << "its kicks glow as those of the section from bar " << it->second << " do";
    }
}

// The finale brings back no scene as it was: an effect seen before returns
// with other maps and over other phases (another camera path), and no 3D
// effect fills more than two phrases of the demo.
TEST(DemoContent, FinaleBringsNoSceneBackAsItWas)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    constexpr int32_t kPhraseMs = 4 * track::kBarMs;
    const std::set<int32_t> models = {KindSphharm, KindMetaballz, KindRender3d, KindSquiddly, KindDuckfield};
    std::map<int32_t, std::set<int32_t>> phrasesOf;
    const std::vector<EffectEntry>& rows = loaded.demo.effects;
    for (const EffectEntry& e : rows) {
        if (!models.count(e.kind)) continue;
        phrasesOf[e.kind].insert(e.start / kPhraseMs);
        if (e.start < track::bar_ms(track::kFinaleBar) || e.start >= track::bar_ms(track::kOutroBar)) continue;
        const float lo = std::min(float(e.intParam), e.intParam + e.floatParam), hi = std::max(float(e.intParam), e.intParam + e.floatParam);
        for (const EffectEntry& before : rows) {
            if (before.kind != e.kind || before.start >= track::bar_ms(track::kFinaleBar)) continue;
            SCOPED_TRACE("the row from " + std::to_string(e.start) + " against the one from " + std::to_string(before.start));
            EXPECT_NE(std::string(texture_name(loaded, e)), texture_name(loaded, before)) << "the same maps again";
            const float beforeLo = std::min(float(before.intParam), before.intParam + before.floatParam);
            const float beforeHi = std::max(float(before.intParam), before.intParam + before.floatParam);
            EXPECT_TRUE(hi < beforeLo || lo > beforeHi) << "phases " << lo << " to " << hi << " go over " << beforeLo << " to " << beforeHi << " again";
        }
    }
    for (const auto& [kind, phrases] : phrasesOf) EXPECT_LE(phrases.size(), 2u) << "the effect of kind " << kind << " comes in " << phrases.size() << " phrases";
}

// The environment maps and the flowing rings are painted from the demo's
// palette: every coloured texel has the hue of one of its colours (mixes of
// neighbours on the hue circle and with black or white keep near them).
TEST(DemoContent, MapsAndRingsKeepToThePalette)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    auto hue_of = [](double r, double g, double b) {
        const double hi = std::max({r, g, b}), d = hi - std::min({r, g, b});
        const double h = hi == r ? std::fmod((g - b) / d + 6, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
        return h * 60;
    };
    std::vector<double> hues;
    for (const Colour& c : kPalette) hues.push_back(hue_of(c.r, c.g, c.b));
    for (const char* name : {"chrome.jpg", "gold.jpg", "rings.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = member(loaded.loaded.archive, name);
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), image, error)) << error;
        size_t coloured = 0, off = 0;
        double worst = 0;
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            const double r = image.pixels[i] / 255.0, g = image.pixels[i + 1] / 255.0, b = image.pixels[i + 2] / 255.0;
            if (std::max({r, g, b}) - std::min({r, g, b}) < 0.2) continue;
            ++coloured;
            double nearest = 360;
            for (double h : hues) nearest = std::min(nearest, std::min(std::fabs(hue_of(r, g, b) - h), 360 - std::fabs(hue_of(r, g, b) - h)));
            if (nearest > 25) ++off;
            worst = std::max(worst, nearest);
        }
        EXPECT_GT(coloured, 0u);
        // JPEG's blocks may bend a few texels' hue where colours meet.
        EXPECT_LE(off, coloured / 500) << off << " of " << coloured << " coloured texels off the palette, up to " << worst << " degrees";
    }
}

// A card is painted at the size the script draws it, one texel a pixel:
// stretched, its letters would be drawn wide and blurred.
TEST(DemoContent, CardsAreDrawnAtTheSizeTheyArePainted)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    int cards = 0;
    for (const EffectEntry& e : loaded.demo.effects) {
        if (!named(loaded, e, "cards\\")) continue;
        SCOPED_TRACE(texture_name(loaded, e));
        const LaidTexture card = laid(loaded, e);
        EXPECT_EQ(int32_t(card.image.width), e.right - e.x);
        EXPECT_EQ(int32_t(card.image.height), e.bottom - e.y);
        ++cards;
    }
    EXPECT_GT(cards, 0);
}

// Every edge of a closed, consistently wound mesh is walked once in each
// direction by the two triangles that share it.
bool closed_and_consistent(const Model& model, std::string& why)
{
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (size_t t = 0; t + 2 < model.indices.size(); t += 3) {
        for (int e = 0; e < 3; ++e) ++directed[{model.indices[t + e], model.indices[t + (e + 1) % 3]}];
    }
    for (const auto& [edge, count] : directed) {
        if (count != 1 || !directed.count({edge.second, edge.first})) {
            why = "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " is not shared by two triangles";
            return false;
        }
    }
    return true;
}

struct Extent {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    float nearest = 1e30f, farthest = 0;
    float size(int axis) const { return hi[axis] - lo[axis]; }
};

Extent extent_of(const Model& model)
{
    Extent e;
    for (const ModelVertex& v : model.vertices) {
        const float p[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; ++a) e.lo[a] = std::min(e.lo[a], p[a]), e.hi[a] = std::max(e.hi[a], p[a]);
        const float r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        e.nearest = std::min(e.nearest, r);
        e.farthest = std::max(e.farthest, r);
    }
    return e;
}

TEST(DemoContent, ModelsAreClosedSmoothAndOfTheIntendedSize)
{
    struct Case {
        const char* name;
        ModelFileRules rules;
        std::function<void(const Extent&)> checkSize;
    };
    const Case cases[] = {
        // Once the loader has scaled it by 0.02: about 95 units from tail to
        // bill along z, large beside the swelling of up to 6 units, and still
        // inside the picture however it is turned.
        {"duck.qel3d", kDuckRules,
         [](const Extent& e) {
             EXPECT_GE(e.size(2), 80.0f);
             EXPECT_LE(e.size(2), 100.0f);
             EXPECT_LT(e.size(0), e.size(2) * 0.6f);
             EXPECT_LE(e.farthest, 55.0f);
         }},
        // 60 to 90 units along +y, its longest axis, with the bell at the top.
        {"trumpet.qel3d", kTrumpetRules,
         [](const Extent& e) {
             EXPECT_GE(e.size(1), 60.0f);
             EXPECT_LE(e.size(1), 90.0f);
             EXPECT_GT(e.size(1), 3 * std::max(e.size(0), e.size(2)));
             EXPECT_GT(e.hi[1], -e.lo[1] * 0.8f);
         }},
        // A body about the origin, arms reaching 100 to 115 units out.
        {"squiddly.qel3d", kSquidRules,
         [](const Extent& e) {
             EXPECT_LT(e.nearest, 25.0f);
             EXPECT_GE(e.farthest, 100.0f);
             EXPECT_LE(e.farthest, 115.0f);
         }},
    };

    LoadedArchive loaded;
    ASSERT_TRUE(loaded.open(kArchivePath.c_str())) << kMissingHint;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        std::string problem;
        ASSERT_TRUE(load_model_member(loaded.archive, c.name, c.rules, model, &problem)) << problem;
        EXPECT_GT(model.triangleCount, 0u);
        EXPECT_LE(model.vertexCount, 12000u);
        for (uint32_t index : model.indices) ASSERT_LT(index, model.vertexCount);
        for (const ModelVertex& v : model.vertices) {
            ASSERT_NEAR(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz), 1.0f, 1e-4f);
        }
        std::string why;
        EXPECT_TRUE(closed_and_consistent(model, why)) << why;
        c.checkSize(extent_of(model));
    }
}

// The script's phases against the models: the trumpet's one light shines
// across the view, yet most of the metal facing the camera must be lit for
// its reflection to show; the duck must be seen from the side or at three
// quarters, where its bill and tail stand out.
TEST(DemoContent, ModelScenesShowTheirModelsWell)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    Model trumpet;
    std::string problem;
    ASSERT_TRUE(load_model_member(loaded.loaded.archive, "trumpet.qel3d", kTrumpetRules, trumpet, &problem)) << problem;

    int trumpetRows = 0, duckRows = 0;
    for (const EffectEntry& e : loaded.demo.effects) {
        if (e.kind != KindRender3d && e.kind != KindDuckfield) continue;
        (e.kind == KindRender3d ? trumpetRows : duckRows) += 1;
        for (int step = 1; step <= 20; ++step) {
            const float s = e.floatParam * (float(step) / 20.0f) + float(e.intParam);
            SCOPED_TRACE("row from " + std::to_string(e.start) + " at phase " + std::to_string(s));
            if (e.kind == KindDuckfield) {
                EXPECT_LE(std::fabs(std::sin(6.28f * s)), 0.77f) << "the duck turns its face or its back to the camera";
                continue;
            }
            // The effect's world turn and eye, and the default light along +z.
            const float away = 1.0f - s;
            Matrix4 world;
            world.setIdentity();
            world.rotate({-1.57f, 0.0f, 0.0f});
            world.rotate({0.0f, -1.57f * away, 0.0f});
            const Vector3 eye(away * 100.0f + 10.0f, 0.0f, 0.0f), origin = world.transformPoint({0, 0, 0});
            int facing = 0, lit = 0;
            for (const ModelVertex& v : trumpet.vertices) {
                const Vector3 p = world.transformPoint({v.x, v.y, v.z});
                const Vector3 n = world.transformPoint({v.nx, v.ny, v.nz}).subtract(origin);
                const Vector3 toEye = eye.subtract(p);
                if (n.x * toEye.x + n.y * toEye.y + n.z * toEye.z <= 0) continue;
                ++facing;
                if (-n.z >= 0.25f) ++lit;
            }
            ASSERT_GT(facing, 0);
            EXPECT_GE(lit, facing * 4 / 5) << lit << " of " << facing << " vertices facing the camera are lit";
        }
    }
    EXPECT_EQ(trumpetRows, 2);
    EXPECT_GE(duckRows, 2);
}

// The duck swims without jumps: where one duck row hands over to the next,
// the new row starts at a phase whose turns about both axes and whose two
// ripples all lie within 0.1 radian of where the last row ended.
TEST(DemoContent, DuckRowsHandOverWithoutJumps)
{
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    std::vector<const EffectEntry*> ducks;
    for (const EffectEntry& e : loaded.demo.effects) {
        if (e.kind == KindDuckfield) ducks.push_back(&e);
    }
    int handovers = 0;
    for (const EffectEntry* a : ducks) {
        for (const EffectEntry* b : ducks) {
            if (b->start != a->end) continue;
            ++handovers;
            const double ended = double(a->floatParam) + a->intParam, started = b->intParam;
            SCOPED_TRACE("at " + std::to_string(a->end) + " ms, phase " + std::to_string(ended) + " to " + std::to_string(started));
            for (double rate : {5.024, 6.28, 32.0, 16.0}) {
                const double apart = std::remainder(rate * (started - ended), 2 * M_PI);
                EXPECT_LE(std::fabs(apart), 0.1) << "rate " << rate;
            }
        }
    }
    EXPECT_GE(handovers, 1);
}

TEST(DemoContent, MusicDecodesToTheTrackLengthWithoutClipping)
{
    LoadedArchive loaded;
    ASSERT_TRUE(loaded.open(kArchivePath.c_str())) << kMissingHint;
    const std::vector<uint8_t> mp3 = member(loaded.archive, "musikk.mp3");
    Pcm pcm;
    ASSERT_TRUE(decode_mp3(mp3.data(), mp3.size(), pcm));
    EXPECT_EQ(pcm.rate, track::kSampleRate);
    ASSERT_EQ(pcm.channels, 2);
    // The encoder's Info frame lets the decoder drop its delay and padding;
    // allow one MP3 frame either way in case a decoder does not.
    EXPECT_NEAR(double(pcm.frameCount()), double(track::kTrackSamples), 1152.0);
    // 192 kbit/s, constant.
    EXPECT_NEAR(mp3.size() * 8.0 / (track::kTrackMs / 1000.0) / 1000.0, track::kBitrateKbps, 2.0);

    int peak = 0;
    for (int16_t s : pcm.samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_LT(peak, 32767) << "the mix clips";
    // Centred on zero: an offset of a few thousandths of full scale wastes
    // headroom and thumps where the music starts and stops.
    for (int channel = 0; channel < 2; ++channel) {
        double sum = 0;
        for (size_t i = size_t(channel); i < pcm.samples.size(); i += 2) sum += pcm.samples[i];
        EXPECT_LT(std::fabs(sum / double(pcm.frameCount()) / 32768.0), 0.0005) << "DC offset on channel " << channel;
    }
    // Every section of the track is audible: no silent stretches from a
    // broken arrangement.
    const int sections[] = {track::kIntroBar, track::kBuildBar, track::kMainBar, track::kBreakBar,
                            track::kFinaleBar, track::kOutroBar, track::kBars};
    for (size_t s = 0; s + 1 < std::size(sections); ++s) {
        const int64_t from = sections[s] * track::kSamplesPerBar, to = sections[s + 1] * track::kSamplesPerBar;
        double energy = 0;
        for (int64_t i = from * 2; i < std::min<int64_t>(to * 2, int64_t(pcm.samples.size())); ++i) {
            energy += double(pcm.samples[size_t(i)]) * pcm.samples[size_t(i)];
        }
        const double rmsDb = 10 * std::log10(energy / double(2 * (to - from)) / (32768.0 * 32768.0) + 1e-12);
        EXPECT_GT(rmsDb, -30.0) << "section from bar " << sections[s];
    }
}

// The arrangement lifts where it should: the drop comes in well above the
// build, and the finale above the main section.
TEST(DemoContent, MusicLiftsAtTheDropAndInTheFinale)
{
    LoadedArchive loaded;
    ASSERT_TRUE(loaded.open(kArchivePath.c_str())) << kMissingHint;
    const std::vector<uint8_t> mp3 = member(loaded.archive, "musikk.mp3");
    Pcm pcm;
    ASSERT_TRUE(decode_mp3(mp3.data(), mp3.size(), pcm));
    ASSERT_EQ(pcm.channels, 2);
    auto rms_db = [&pcm](int fromBar, int toBar) {
        const size_t from = size_t(fromBar * track::kSamplesPerBar * 2);
        const size_t to = std::min(size_t(toBar * track::kSamplesPerBar * 2), pcm.samples.size());
        double energy = 0;
        for (size_t i = from; i < to; ++i) energy += double(pcm.samples[i]) * pcm.samples[i];
        return 10 * std::log10(energy / double(std::max<size_t>(1, to - from)) / (32768.0 * 32768.0) + 1e-12);
    };
    struct Lift {
        const char* what;
        int fromBar, toBar, belowFrom, belowTo;
        double atLeastDb;
    };
    const Lift lifts[] = {
        {"the drop's four bars over the build's last four", track::kMainBar, track::kMainBar + 4, track::kMainBar - 4,
         track::kMainBar, 3.0},
        {"the finale over the main section", track::kFinaleBar, track::kOutroBar, track::kMainBar, track::kBreakBar, 1.0},
    };
    for (const Lift& lift : lifts) {
        EXPECT_GE(rms_db(lift.fromBar, lift.toBar) - rms_db(lift.belowFrom, lift.belowTo), lift.atLeastDb) << lift.what;
    }
}

TEST(DemoContent, VideoIsADarkClipThatDecodesThroughoutAtARateOfTheDisplay)
{
    VideoFrames* video = video_frames_open(kVideoPath.c_str());
    ASSERT_NE(video, nullptr) << kMissingHint;
    const VideoStreamInfo info = video_frames_info(video);
    // 4:3, whole within the effect's frame limit, and sharper than a
    // quarter of the picture.
    EXPECT_LE(std::max(info.width, info.height), kVideoFrameLimit);
    EXPECT_EQ(info.width * 3, info.height * 4);
    EXPECT_GT(info.width, 320);
    EXPECT_GE(info.frameCount, 100);

    // As the script plays it, the clip runs at a whole fraction of a 60 Hz
    // display's rate, so every frame stays up for the same number of
    // display frames.
    LoadedDemo loaded;
    ASSERT_TRUE(loaded.load()) << kMissingHint;
    int videoRows = 0;
    for (const EffectEntry& e : loaded.demo.effects) {
        if (e.kind != KindVideo) continue;
        ++videoRows;
        const double fps = double(info.frameCount) * e.floatParam * 1000.0 / double(e.end - e.start);
        SCOPED_TRACE("row from " + std::to_string(e.start) + " plays " + std::to_string(fps) + " frames a second");
        EXPECT_NEAR(fps, std::round(fps), 1e-3);
        EXPECT_GE(std::round(fps), 1.0);
        EXPECT_EQ(60 % int(std::round(fps)), 0);
    }
    EXPECT_GE(videoRows, 1);
    // The effect fetches frames in any order; the first, a middle and the
    // last must all arrive, and not as blank pictures.
    for (int32_t position : {0, info.frameCount / 2, info.frameCount - 1}) {
        const uint8_t* frame = video_frames_get(video, position);
        ASSERT_NE(frame, nullptr) << "frame " << position;
        const uint8_t* pixels = frame + kBitmapHeaderBytes;
        const size_t bytes = size_t(3 * info.width + bitmap_row_padding(info.width)) * size_t(info.height);
        EXPECT_GT(*std::max_element(pixels, pixels + bytes), 128) << "frame " << position;
        // As dark as the scenes around it: mean luma within those of the
        // demo's other scenes, about 16 to 60 of 255.
        double luma = 0;
        const int rowBytes = 3 * info.width + bitmap_row_padding(info.width);
        for (int y = 0; y < info.height; ++y) {
            for (int x = 0; x < info.width; ++x) {
                const uint8_t* bgr = pixels + y * rowBytes + 3 * x;
                luma += 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2];
            }
        }
        luma /= double(info.width * info.height);
        EXPECT_GE(luma, 16.0) << "frame " << position;
        EXPECT_LE(luma, 60.0) << "frame " << position;
    }
    video_frames_close(video);
}

TEST(DemoContent, QelCheckFindsEveryTextureAndNoWarnings)
{
    ASSERT_TRUE(fs::exists(kArchivePath)) << kMissingHint;
    const CommandRun check = run_command(std::string(QEL_BINARY_DIR) + "/tools/qel-check " + kArchivePath + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("no warnings"), std::string::npos) << check.out;
}

// The generators use fixed seeds and nothing from the clock or the
// environment: run again, each writes exactly the bytes the build packed.
TEST(DemoContent, GeneratorsWriteTheSameBytesAgain)
{
    LoadedArchive loaded;
    ASSERT_TRUE(loaded.open(kArchivePath.c_str())) << kMissingHint;
    const fs::path scratch = fs::temp_directory_path() / ("qel_content_test_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const std::string tools = std::string(QEL_BINARY_DIR) + "/content/";

    struct Generator {
        std::string command;
        std::vector<std::string> members;  // compared with the archive's
    };
    const Generator generators[] = {
        {"make-textures " + scratch.string(), {"chrome.jpg", "neon.png", "cards/title.png", "spark.png"}},
        {"make-models " + scratch.string(), {"duck.qel3d", "trumpet.qel3d", "squiddly.qel3d"}},
        {"make-music " + (scratch / "musikk.mp3").string(), {"musikk.mp3"}},
        // The bills from the script and the duck just built.
        {"place-duck-face --paint " + scratch.string() + " " + QEL_SOURCE_DIR + "/content/script.qel " +
             (scratch / "duck.qel3d").string(),
         {"bill_000.png", "bill_100.png"}},
    };
    for (const Generator& g : generators) {
        SCOPED_TRACE(g.command);
        const CommandRun made = run_command(tools + g.command + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        for (const std::string& name : g.members) {
            std::string archived = name;
            std::replace(archived.begin(), archived.end(), '/', '\\');
            const std::vector<uint8_t> again = file_bytes(scratch / name);
            EXPECT_FALSE(again.empty()) << name;
            EXPECT_TRUE(again == member(loaded.archive, archived.c_str())) << name << " differs";
        }
    }
    const CommandRun video = run_command(tools + "make-video " + (scratch / "video.avi").string() + " 2>&1");
    ASSERT_EQ(video.status, 0) << video.out;
    EXPECT_TRUE(file_bytes(scratch / "video.avi") == file_bytes(kVideoPath)) << "video.avi differs";
    fs::remove_all(scratch);
}

}  // namespace

#endif  // QEL_HAVE_CONTENT
