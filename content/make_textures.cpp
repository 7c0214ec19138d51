// Paints every texture of the demo into the folder given as the one argument,
// under the names the script uses (the cards in the subfolder cards/).

#include <sys/stat.h>

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>

#include "text.h"
#include "track.h"
#include "textures.h"

namespace {

// A fade in steps: NAME.png at full strength and NAME_NN.png at NN percent of
// its opacity, for script rows that hand over from one to the next.
bool write_steps(const std::string& out, const std::string& name, const Canvas& full, std::initializer_list<int> percents)
{
    bool ok = write_png(out + name + ".png", full, true);
    for (int percent : percents) {
        const std::string suffix = (percent < 10 ? "_0" : "_") + std::to_string(percent);
        ok &= write_png(out + name + suffix + ".png", with_opacity(full, percent / 100.0f), true);
    }
    return ok;
}

// The side of a texture laid over `side` picture pixels by putpic that the
// picture magnifies: the largest power of two (at least 64) of which the
// 98 % putpic shows spans no more than those pixels. A magnified texture is
// sampled from its one full-size level; a minified one from two levels
// blended, at about twice the cost a pixel, and a soft glow loses nothing
// at this size.
int magnified_side(int side)
{
    int texture = 64;
    while (texture * 2 * 0.98f <= side) texture *= 2;
    return texture;
}

// Whether a crash falls on a kick in the section (the one layer of both
// is then painted in the section's colour).
bool crash_on_kick_in(const GlowSection& section)
{
    const GlowSection* next = &section + 1;
    const int end = next < std::end(kGlowSections) ? next->firstBar : track::kBars;
    for (int bar : track::kCrashBars) {
        if (bar >= section.firstBar && bar < end && track::kick_on(bar, 0)) return true;
    }
    return false;
}

const GlowSection& glow_section(const std::string& name)
{
    for (const GlowSection& section : kGlowSections) {
        if (name == section.name) return section;
    }
    return kGlowSections[0];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-textures OUTPUT_DIR\n");
        return 1;
    }
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        if (!Font(std::string(kFontDir) + file, 12).ok()) {
            std::fprintf(stderr, "make-textures: the font %s%s is missing (Debian package fonts-dejavu-core)\n", kFontDir, file);
            return 1;
        }
    }
    const std::string out = std::string(argv[1]) + "/";
    mkdir((out + "cards").c_str(), 0755);

    bool ok = true;
    ok &= write_jpeg(out + "chrome.jpg", paint_chrome_sky(512, 0.2f), 92);
    ok &= write_jpeg(out + "gold.jpg", paint_gold_sunset(512, 0.2f), 92);
    ok &= write_png(out + "neon.png", paint_neon_studio(512, 0.2f), false);
    ok &= write_jpeg(out + "rubber.jpg", paint_rubber_yellow(256, 0.1f), 92);

    ok &= write_jpeg(out + "synthwave.jpg", paint_synthwave(640, 480), 90);
    ok &= write_jpeg(out + "space.jpg", paint_starfield(640, 480), 90);
    // Behind the golden trumpet's close-up, whose first frames are the
    // dearest of the demo: a background is filled in full on a scene's first
    // two frames before the device keeps it, and at a power of two that the
    // picture magnifies both ways it is drawn from one level, in well under
    // the time of 640 x 480. The soft gas loses nothing; the model hides most
    // of it at the start.
    ok &= write_jpeg(out + "space_warm.jpg", paint_warm_nebula(512, 256), 90);
    // The flowing grid stretches its picture over the whole screen, further
    // in places than others: at 128 texels a side it is magnified nearly
    // everywhere and drawn from one level, in well under the time of 512.
    // Its sky is the same as space.jpg with the stars dimmed, as the grid
    // draws them out into streaks.
    ok &= write_jpeg(out + "nebula.jpg", paint_starfield(128, 128, 0.5f), 90);
    ok &= write_jpeg(out + "rings.jpg", paint_rainbow_rings(128, 128), 92);
    ok &= write_jpeg(out + "lava.jpg", paint_lava(128, 128), 92);
    ok &= write_png(out + "plasma.png", paint_plasma_tile(256), false);
    ok &= write_png(out + "blob_light.png", paint_blob_light(kBlobLightSide / 2), true);

    // The spark bursts are layers of one swarm that end one after another.
    ok &= write_steps(out, "spark", paint_soft_dot(64), {80, 20});
    ok &= write_png(out + "star.png", paint_star_flare(64), true);
    // The duck's pupils fade in steps as an eye turns away.
    ok &= write_steps(out, "pupil", paint_pupil(64), {67, 33});
    // Accents: a bright first frame, then a fall in steps. The kick's glow
    // in each section's colour, and where a crash falls on a kick in it,
    // the crash's flash with that glow.
    for (const GlowSection& section : kGlowSections) {
        const std::string prefix = std::string("pulse_") + section.name + "_";
        for (int i = 0; i < 8; ++i) {
            const PictureRect& part = kEdgeGlowParts[i];
            const Canvas glow = paint_edge_glow(section.colour, part, magnified_side(part.w), magnified_side(part.h));
            ok &= write_steps(out, prefix + kEdgeGlowPartNames[i], glow, {60, 35, 15});
        }
        if (!crash_on_kick_in(section)) continue;
        for (size_t i = 0; i < std::size(kCrashKickSteps); ++i) {
            const CrashKickStep& step = kCrashKickSteps[i];
            ok &= write_png(out + "crash_kick_" + section.name + "_" + std::to_string(i + 1) + ".png",
                            paint_flash_with_glow(section.colour, step.flashPercent / 100.0f, step.glowPercent / 100.0f, 256), true);
        }
    }
    ok &= write_steps(out, "flash", paint_flash(64), {55, 30, 12});
    // A fill sweeps round the frame in its section's colour, a side at a time.
    for (const char* name : {"main", "finale"}) {
        for (int side = 0; side < 4; ++side) {
            ok &= write_png(out + "fill_" + name + "_" + std::to_string(side + 1) + ".png",
                            paint_side_glow(glow_section(name).colour, side, 256), true);
        }
    }
    // The rolls into the drops: a veil in the colour of the section it ends.
    for (const char* name : {"build", "break"}) {
        Colour veil = mix(glow_section(name).colour, {1, 1, 1, 1}, 0.5f);
        veil.a = 0.8f;
        ok &= write_steps(out, std::string("veil_") + name, Canvas(64, 64, veil), {55, 30, 12});
    }
    ok &= write_steps(out, "clap", paint_clap_band(magnified_side(kClapBand.w) / 2, magnified_side(kClapBand.h)), {60, 35, 15});
    ok &= write_steps(out, "halo", paint_halo(256), {60, 80});
    // The last fade to black, in sixteenths.
    ok &= write_steps(out, "dark", Canvas(64, 64, {0, 0, 0, 1}), {6, 13, 19, 25, 31, 38, 44, 50, 56, 63, 69, 75, 81, 88, 94});

    ok &= write_steps(out, "cards/title", paint_title_card(), {25, 50, 75});
    ok &= write_png(out + "cards/credits.png", paint_credits_card(), true);
    ok &= write_png(out + "cards/greetings.png", paint_greetings_card(), true);
    ok &= write_png(out + "cards/theend.png", paint_end_card(), true);
    return ok ? 0 : 1;
}
