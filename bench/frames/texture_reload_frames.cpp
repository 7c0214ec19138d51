// Frame times around a texture reload in the authoring mode, through the
// OpenGL device: a folder of the default demo's music and a script of two
// rows, a generated 4096 × 4096 JPEG and a 1024 × 1024 PNG, each saved again
// while frames run at 60 a second. Each frame is what the frame loop does
// for the reload (reload_changes' texture part), a draw of both textures and
// a wait for the device; the time of each is printed, and a summary line.
// Usage: texture_reload_frames [--budget BYTES] (bytes of texels a frame;
// 0 writes each texture in one frame)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "authoring/authoring.h"
#include "demo/demo_state.h"
#include "image_fixtures.h"
#include "loading/loading.h"
#include "platform/headless.h"
#include "render/device.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFramesAround = 30;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);

// Standard output goes nowhere while it lives (each reload prints a line).
struct QuietStdout {
    int saved = dup(STDOUT_FILENO);
    QuietStdout()
    {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

// A picture with detail everywhere, as a photograph has, that a JPEG holds
// at about the size of one.
uint32_t plasma(uint32_t x, uint32_t y)
{
    const double u = x / 37.0, v = y / 23.0;
    const auto channel = [&](double phase) {
        return static_cast<uint32_t>(127.5 + 127.5 * std::sin(u + phase) * std::cos(v - phase + u * 0.3));
    };
    const uint32_t grain = (x * 2654435761u ^ y * 40503u) >> 28;
    return (std::min(channel(0) + grain, 255u) << 24) | (channel(2.1) << 16) | (channel(4.2) << 8) | 0xFF;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both textures drawn, one at its size cut to the picture, one small.
void draw(DemoState& demo)
{
    RenderDevice& device = *demo.device;
    device.clear(0xFF000000, 1.0f);
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    float x = 0;
    for (const TextureSlot& slot : demo.textures) {
        if (!slot.texture) continue;
        device.setTexture(0, slot.texture);
        const float side = x == 0 ? 480.0f : 64.0f;
        const ModelVertex v[4] = {{x, 0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                  {x + side, 0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0},
                                  {x, side, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 1, 0, 0},
                                  {x + side, side, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 1, 0, 0}};
        device.drawPrimitiveUP(TriangleStrip, 2, v, kModelVertexStride);
        x += side + 4;
    }
    device.endScene();
    device.present();
    device.finish();
}

// One reload of the file: the frames before it, the frame that sees it
// saved to the one that puts it in place, and the frames after; the lines
// of figures, empty when it did not reload.
std::string time_reload(DemoState& demo, Authoring& authoring, const fs::path& folder, const std::string& name)
{
    const auto slot_texture = [&] {
        for (const TextureSlot& slot : demo.textures) {
            if (name == slot.name) return slot.texture;
        }
        return static_cast<Texture*>(nullptr);
    };
    Texture* const old = slot_texture();
    std::vector<double> before, reload, after;
    size_t saveFrame = 0;
    Clock::time_point tick = Clock::now();
    bool done = false;
    for (int frame = 0; !done || static_cast<int>(after.size()) < kFramesAround; ++frame) {
        if (frame == kFramesAround) {
            // Saved again, a new file in place as an editor saves, between frames.
            fs::copy_file(folder / name, folder / (name + ".new"), fs::copy_options::overwrite_existing);
            fs::rename(folder / (name + ".new"), folder / name);
        }
        std::this_thread::sleep_until(tick);
        tick += kFramePeriod;
        const Clock::time_point start = Clock::now();
        if (frame == kFramesAround) {
            reload_files(demo, authoring, {name});
            saveFrame = reload.size();
        } else {
            finish_texture_reloads(demo, authoring);
        }
        draw(demo);
        const double ms = ms_since(start);
        if (frame < kFramesAround) {
            before.push_back(ms);
        } else if (!done) {
            reload.push_back(ms);
            done = slot_texture() != old || !authoring.problems.files().empty() || reload.size() > 6000;
        } else {
            after.push_back(ms);
        }
    }
    if (slot_texture() == old) {
        std::fprintf(stderr, "%s did not reload: %s\n", name.c_str(), authoring.lastReport.c_str());
        return "";
    }
    const auto slowest = std::max_element(reload.begin(), reload.end());
    char line[400];
    std::snprintf(line, sizeof line,
                  "%s: %zu frames from the save to the swap; the slowest %.2f ms (frame %zu), the save's %.2f ms, "
                  "the swap's %.2f ms; median %.2f ms before, %.2f ms after\n  frames (ms):",
                  name.c_str(), reload.size(), *slowest, static_cast<size_t>(slowest - reload.begin()) + 1,
                  reload[saveFrame], reload.back(), median(before), median(after));
    std::string figures = line;
    for (double ms : reload) {
        std::snprintf(line, sizeof line, " %.1f", ms);
        figures += line;
    }
    return figures + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    long long budget = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--budget") == 0 && i + 1 < argc) {
            budget = std::atoll(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--budget BYTES]\n", argv[0]);
            return 2;
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // the music plays nowhere
    const char* env = std::getenv("QEL_DEMO_FOLDER");
    const fs::path demoFolder = env ? env : QEL_DEFAULT_DEMO_FOLDER;
    if (!fs::exists(demoFolder / "musikk.mp3")) {
        std::fprintf(stderr, "no music in %s: build the demo first\n", demoFolder.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("qel-texture-reload-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(demoFolder / "musikk.mp3", folder / "musikk.mp3");
    write_file(folder / "big.jpg", encode_jpeg(make_image(4096, 4096, plasma), 90));
    write_file(folder / "mid.png", encode_png(make_image(1024, 1024, plasma)));
    std::ofstream(folder / "script.qel") << "effect putpic 0 60000 big.jpg 0 0 (0,0) w=640,h=480\n"
                                            "effect putpic 0 60000 mid.png 1 0 (0,0) w=64,h=64\n";
    std::printf("big.jpg %ju bytes, mid.png %ju bytes\n", static_cast<uintmax_t>(fs::file_size(folder / "big.jpg")),
                static_cast<uintmax_t>(fs::file_size(folder / "mid.png")));

    std::unique_ptr<RenderDevice> device = create_headless_device();
    if (!device) {
        std::fprintf(stderr, "no EGL/OpenGL here\n");
        fs::remove_all(folder);
        return 1;
    }
    Matrix4 pixels;
    pixels.orthoOffCenter(0, 640, 0, 480, 0, 1);
    DemoState demo;
    demo.device = device.get();
    Authoring authoring(folder.string());
    if (budget >= 0) authoring.textureUploads.bytesPerFrame = budget ? static_cast<size_t>(budget) : SIZE_MAX;
    bool ok = false;
    {
        QuietStdout quiet;
        ok = start_authoring(demo, authoring);
    }
    if (ok) {
        device->setTransform(TransformKind::Projection, pixels);
        // Each twice: the second of a size finds the first's storage kept.
        for (const char* name : {"big.jpg", "big.jpg", "mid.png", "mid.png"}) {
            std::string figures;
            {
                QuietStdout quiet;
                figures = time_reload(demo, authoring, folder, name);
            }
            std::printf("%s", figures.c_str());
            std::fflush(stdout);
            ok = ok && !figures.empty();
        }
    } else {
        std::fprintf(stderr, "the folder does not load: %s\n", authoring.lastReport.c_str());
    }
    stop_authoring(demo, authoring);
    shutdown_everything(demo);
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
