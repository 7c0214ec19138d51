#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "authoring/texture_decoder.h"
#include "authoring/texture_upload.h"
#include "image_fixtures.h"
#include "platform/headless.h"
#include "render/opengl/gl_device.h"
#include "render/recording_device.h"

namespace fs = std::filesystem;

namespace {

uint32_t noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h | 0x3F;  // some alpha, never none
}

// The levels a texture loaded at the start has, of a 48 × 20 PNG
// (stretched to 64 × 32, 7 levels).
DecodedTexture decoded_noise(const std::string& name)
{
    const std::vector<uint8_t> file = encode_png(make_image(48, 20, noise));
    return decode_texture_file(name, file.data(), file.size());
}

// Steps until nothing is under way (a step always writes a row at least);
// per step the texel bytes written and the textures handed over.
struct Frames {
    std::vector<size_t> bytes;
    std::vector<std::vector<UploadedTexture>> made;
};
Frames run_uploads(RecordingDevice& device, TextureUploads& uploads)
{
    Frames frames;
    while (uploads.busy()) {
        device.clearLog();
        frames.made.push_back(uploads.step(device));
        size_t bytes = 0;
        for (const RecordedCall& call : device.calls) {
            if (call.op == DeviceOp::WriteTextureRows) bytes += size_t{call.c} * std::max(64u >> call.a, 1u) * 4;
        }
        frames.bytes.push_back(bytes);
    }
    return frames;
}

}  // namespace

// Whatever the budget, no frame writes more than it (but a row), every row
// is written once, in place, and the texture is handed over on the frame
// its last row is written, never before.
TEST(TextureUploads, WritesABudgetAFrameAndHandsOverOnlyWholeTextures)
{
    const DecodedTexture decoded = decoded_noise("a.png");
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.levels.size(), 7u);
    size_t total = 0;
    for (const RgbaImage& level : decoded.levels) total += level.pixels.size();
    const struct {
        size_t budget;
        size_t frames;  // exactly so many; 0: as many as the budget asks for
    } cases[] = {{1, 32 + 16 + 8 + 4 + 2 + 1 + 1}, {1000, 0}, {3000, 0}, {total, 1}, {total * 10, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        RecordingDevice device;
        TextureUploads uploads;
        uploads.bytesPerFrame = c.budget;
        uploads.add(device, decoded);
        ASSERT_EQ(device.callTexts(), std::vector<std::string>{"createTextureForRows 64 32"});
        const Frames frames = run_uploads(device, uploads);
        if (c.frames) {
            ASSERT_EQ(frames.made.size(), c.frames);
        } else {
            // Every frame but the last filled but for less than a row.
            const size_t filled = c.budget - 64 * 4;
            ASSERT_GE(frames.made.size(), (total + c.budget - 1) / c.budget);
            ASSERT_LE(frames.made.size(), (total + filled - 1) / filled + 1);
        }
        for (size_t i = 0; i < frames.made.size(); ++i) {
            EXPECT_LE(frames.bytes[i], std::max<size_t>(c.budget, 64 * 4)) << i;
            EXPECT_EQ(frames.made[i].size(), i + 1 == frames.made.size() ? 1u : 0u) << i;
        }
        const UploadedTexture& made = frames.made.back().front();
        EXPECT_EQ(made.name, "a.png");
        EXPECT_EQ(made.problem, "");
        const std::vector<RgbaImage>* levels = device.textureLevels(made.texture);
        ASSERT_NE(levels, nullptr);
        for (size_t i = 0; i < levels->size(); ++i) EXPECT_EQ((*levels)[i].pixels, decoded.levels[i].pixels) << i;
    }
}

// A texture saved again before the last was whole replaces it: the one
// under way is released, and only the new one is handed over.
TEST(TextureUploads, ASaveOfTheSameNameReplacesTheOneUnderWay)
{
    RecordingDevice device;
    TextureUploads uploads;
    uploads.bytesPerFrame = 1000;
    uploads.add(device, decoded_noise("cards\\b.png"));
    uploads.add(device, decoded_noise("a.png"));
    EXPECT_EQ(uploads.step(device).size(), 0u);
    std::vector<Texture*> made;
    for (const RecordedCall& call : device.calls) {
        if (call.op == DeviceOp::WriteTextureRows && std::find(made.begin(), made.end(), call.texture) == made.end())
            made.push_back(call.texture);
    }
    ASSERT_EQ(made.size(), 1u);  // in the order added: the first takes the whole budget
    device.clearLog();
    uploads.add(device, decoded_noise("CARDS\\B.png"));
    ASSERT_GE(device.calls.size(), 1u);
    EXPECT_EQ(device.calls.front().op, DeviceOp::ReleaseTexture);
    EXPECT_EQ(device.calls.front().texture, made.front());
    const Frames frames = run_uploads(device, uploads);
    std::vector<std::string> names;
    for (const auto& frame : frames.made) {
        for (const UploadedTexture& texture : frame) names.push_back(texture.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "CARDS\\B.png"}));
    EXPECT_EQ(device.liveTextureCount(), 2u);
}

// Levels no device can make a texture of come back with no texture and
// the reason, and nothing stays under way.
TEST(TextureUploads, SaysWhenTheDeviceCannotMakeTheTexture)
{
    DecodedTexture tooLarge;
    tooLarge.name = "wide.png";
    tooLarge.ok = true;
    tooLarge.levels.push_back({kMaxImageSide * 2, 1, std::vector<uint8_t>(size_t{kMaxImageSide} * 8)});
    for (uint32_t side = kMaxImageSide; side > 0; side /= 2) tooLarge.levels.push_back({side, 1, std::vector<uint8_t>(size_t{side} * 4)});
    RecordingDevice device;
    TextureUploads uploads;
    uploads.add(device, tooLarge);
    const std::vector<UploadedTexture> made = uploads.step(device);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].texture, nullptr);
    EXPECT_EQ(made[0].problem, "the device cannot make a texture of it");
    EXPECT_FALSE(uploads.busy());
    EXPECT_EQ(device.liveTextureCount(), 0u);
}

// Drawn from every level, a texture written over frames gives the very
// pixels of the same file loaded at the start: on fresh storage, on a large
// texture's kept from one of its size released before, and on storage of a
// size new to the device laid out on another thread (as the decoder's).
TEST(TextureUploads, APictureWrittenOverFramesEqualsOneLoadedAtStart)
{
    std::unique_ptr<RenderDevice> device = create_headless_device(640, 480);
    if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
    Matrix4 pixels;
    pixels.orthoOffCenter(0, 640, 0, 480, 0, 1);
    device->setTransform(TransformKind::Projection, pixels);
    const struct {
        uint32_t width, height;  // of the file
        uint32_t side;           // of the texture: stretched to powers of two
        bool keptStorage;
        bool storageElsewhere;
    } cases[] = {{48, 20, 64, false, false}, {1000, 1024, 1024, true, false}, {300, 512, 512, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<uint8_t> file = encode_png(make_image(c.width, c.height, noise));
        if (c.keptStorage) {
            const std::vector<uint8_t> other = encode_png(make_image(c.side, c.height, noise));
            Texture* released = device->createTextureFromFileInMemory(other.data(), other.size());
            ASSERT_NE(released, nullptr);
            device->releaseTexture(released);
        }
        Texture* const atStart = device->createTextureFromFileInMemory(file.data(), file.size());
        ASSERT_NE(atStart, nullptr);
        TextureUploads uploads;
        uploads.bytesPerFrame = 700 * c.side / 64;
        std::shared_ptr<GlTextureStorage> storage;
        if (c.storageElsewhere) {
            storage = std::static_pointer_cast<GlTextureStorage>(device->textureStorageMaker());
            ASSERT_NE(storage, nullptr);
            std::thread([&] { storage->make(c.side, c.height); }).join();
            ASSERT_EQ(storage->waiting(), 1u);
        }
        uploads.add(*device, decode_texture_file("a.png", file.data(), file.size()));
        if (storage) {
            EXPECT_EQ(storage->waiting(), 0u);  // written to, not made again
        }
        Texture* reloaded = nullptr;
        for (int frame = 0; frame < 1000 && !reloaded; ++frame) {
            for (const UploadedTexture& made : uploads.step(*device)) reloaded = made.texture;
        }
        ASSERT_NE(reloaded, nullptr);

        // Each level at its own size side by side (up to 256 × 256 on
        // screen), then the chain blended at sizes between the levels.
        const auto picture_of = [&](Texture* texture) {
            device->clear(0xFF000000, 1.0f);
            device->setTexture(0, texture);
            device->beginScene();
            device->setFVF(kModelVertexFormat);
            float x = 0;
            const float first = std::min(1.0f, 256.0f / static_cast<float>(c.side));
            for (float scale : {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.7f, 0.3f, 0.09f}) {
                const float side = static_cast<float>(c.side) * first * scale;
                const float w = side, h = c.side == 64 ? side / 2 : side;
                const ModelVertex v[4] = {{x, 0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                          {x + w, 0, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0},
                                          {x, h, 0.5f, 0, 0, 0, 0xFFFFFFFF, 0, 1, 0, 0},
                                          {x + w, h, 0.5f, 0, 0, 0, 0xFFFFFFFF, 1, 1, 0, 0}};
                device->drawPrimitiveUP(TriangleStrip, 2, v, kModelVertexStride);
                x += w + 2;
            }
            device->endScene();
            return read_picture(*device);
        };
        for (uint32_t mip : {FilterPoint, FilterLinear}) {
            device->setSamplerState(0, SamplerState::MipFilter, mip);
            const std::vector<uint8_t> expected = picture_of(atStart);
            ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](uint8_t b) { return b != 0 && b != 255; }),
                      1000);
            EXPECT_TRUE(picture_of(reloaded) == expected) << mip;
        }
        device->releaseTexture(atStart);
        device->releaseTexture(reloaded);
    }
    EXPECT_EQ(static_cast<GlDevice&>(*device).takeGlError(), 0u);
}

// The decoder reads the file itself, away from the frame loop; a file gone
// by then is said as a fetch says it.
TEST(TextureDecoder, ReadsTheFileItselfAndSaysWhyNot)
{
    const fs::path folder = fs::path(testing::TempDir()) / ("qel-tex-read-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<uint8_t> file = encode_png(make_image(48, 20, noise));
    std::ofstream(folder / "a.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    TextureDecoder decoder;
    decoder.start("a.png", (folder / "a.png").string());
    decoder.start("gone.png", (folder / "gone.png").string());
    std::vector<DecodedTexture> done;
    for (int i = 0; i < 6000 && done.size() < 2; ++i) {
        for (DecodedTexture& d : decoder.take()) done.push_back(std::move(d));
        if (done.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove_all(folder);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_TRUE(done[0].ok);
    EXPECT_EQ(done[0].levels.size(), decoded_noise("a.png").levels.size());
    EXPECT_EQ(done[0].levels[0].pixels, decoded_noise("a.png").levels[0].pixels);
    EXPECT_FALSE(done[1].ok);
    EXPECT_EQ(done[1].problem, "missing: " + (folder / "gone.png").string() + " was removed");
}

// Each texture decoded has its storage made on the decoder's thread, at its
// first level's size, before it is handed over; one that could not be read
// has none.
TEST(TextureDecoder, MakesEachTexturesStorageOnItsThreadBeforeHandingItOver)
{
    struct Made {
        uint32_t width, height;
        std::thread::id thread;
    };
    struct Maker : TextureStorageMaker {
        std::mutex lock;
        std::vector<Made> made;
        void make(uint32_t width, uint32_t height) override
        {
            std::lock_guard<std::mutex> guard(lock);
            made.push_back({width, height, std::this_thread::get_id()});
        }
    };
    const auto maker = std::make_shared<Maker>();
    const fs::path folder = fs::path(testing::TempDir()) / ("qel-tex-storage-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<uint8_t> file = encode_png(make_image(48, 20, noise));
    std::ofstream(folder / "a.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    TextureDecoder decoder;
    decoder.makeStorageWith(maker);
    decoder.start("gone.png", (folder / "gone.png").string());
    decoder.start("a.png", (folder / "a.png").string());
    std::vector<DecodedTexture> done;
    size_t madeWhenHanded = 0;
    for (int i = 0; i < 6000 && done.size() < 2; ++i) {
        for (DecodedTexture& d : decoder.take()) {
            if (d.ok) {
                std::lock_guard<std::mutex> guard(maker->lock);
                madeWhenHanded = maker->made.size();
            }
            done.push_back(std::move(d));
        }
        if (done.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove_all(folder);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[0].ok);
    EXPECT_TRUE(done[1].ok);
    EXPECT_EQ(madeWhenHanded, 1u);
    std::lock_guard<std::mutex> guard(maker->lock);
    ASSERT_EQ(maker->made.size(), 1u);
    EXPECT_EQ(maker->made[0].width, 64u);
    EXPECT_EQ(maker->made[0].height, 32u);
    EXPECT_NE(maker->made[0].thread, std::this_thread::get_id());
}

// Storage made on another thread and not taken: one of a size however often
// made, none of the size the device keeps from a texture released, at most
// two, the oldest let go; a texture made for rows takes the one of its size.
TEST(TextureStorage, KeepsOneOfASizeTwoAtMostAndNoneOfTheSizeTheDeviceKeeps)
{
    std::unique_ptr<RenderDevice> device = create_headless_device(64, 64);
    if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
    const auto storage = std::static_pointer_cast<GlTextureStorage>(device->textureStorageMaker());
    ASSERT_NE(storage, nullptr);
    const std::vector<uint8_t> large = encode_png(make_image(1024, 1024, noise));
    Texture* released = device->createTextureFromFileInMemory(large.data(), large.size());
    ASSERT_NE(released, nullptr);
    device->releaseTexture(released);  // its storage kept for the next of its size

    struct Size {
        uint32_t width, height;
    };
    const struct {
        const char* what;
        std::vector<Size> made;
        size_t waiting;
        Size taken;  // then by a texture made for rows (0 × 0: none)
        Size gone;   // made and let go (0 × 0: none)
    } cases[] = {
        {"the same size twice", {{64, 32}, {64, 32}}, 1, {64, 32}, {0, 0}},
        {"the size kept", {{1024, 1024}}, 0, {0, 0}, {0, 0}},
        {"three sizes", {{16, 16}, {8, 4}, {2, 1}}, 2, {8, 4}, {16, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread([&] {
            for (const Size& size : c.made) storage->make(size.width, size.height);
        }).join();
        EXPECT_EQ(storage->waiting(), c.waiting);
        if (c.taken.width != 0) {
            Texture* texture = device->createTextureForRows(c.taken.width, c.taken.height);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(storage->waiting(), c.waiting - 1);
            device->releaseTexture(texture);
        }
        if (c.gone.width != 0) {
            EXPECT_EQ(storage->take(c.gone.width, c.gone.height), 0u);
        }
    }
    EXPECT_EQ(static_cast<GlDevice&>(*device).takeGlError(), 0u);
}
