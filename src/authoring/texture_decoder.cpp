/*
 * Reads and decodes texture files on a worker thread, with one lock over all the queues. start and
 * dispose queue work and create the thread at first need; run takes the work, and take collects
 * what is done. Reading, decoding, laying out storage and freeing all happen with the lock
 * released, so a caller waits only for short queue changes.
 */
#include "authoring/texture_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "archive/folder_members.h"
#include "archive/names.h"
#include "platform/threads.h"

namespace {

// As the music's loader: below the frame loop and the drawing threads on a
// busy processor.
constexpr int kDecoderNiceness = 10;

}  // namespace

DecodedTexture decode_texture_file(const std::string& name, const uint8_t* data, size_t size)
{
    DecodedTexture decoded;
    decoded.name = name;
    // The levels are copied out of the callback, which only lends each image.
    decoded.ok = make_texture_levels(data, size, decoded.problem,
                                     [&](const RgbaImage& image, uint32_t) { decoded.levels.push_back(image); });
    return decoded;
}

DecodedTexture read_texture_file(const std::string& name, const std::string& path)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::string problem;
    if (!read_folder_file(path, &data, &size, &problem)) {
        DecodedTexture unread;
        unread.name = name;
        unread.problem = problem;
        return unread;
    }
    DecodedTexture decoded = decode_texture_file(name, data, size);
    std::free(data);
    return decoded;
}

// Setting stop_ under the lock keeps the worker from missing it between its check and its wait. A
// file being decoded is finished first; those still queued are not read.
TextureDecoder::~TextureDecoder()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TextureDecoder::start(const std::string& name, std::string path)
{
    if (!platform_runs_threads()) {
        done_.push_back(read_texture_file(name, path));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only files still waiting are matched. One already being decoded has left asked_, so
        // asking again queues it anew and take returns both results in order.
        const auto same = std::find_if(asked_.begin(), asked_.end(),
                                       [&](const Asked& a) { return names_equal(a.name.c_str(), name.c_str()); });
        if (same != asked_.end()) {
            same->path = std::move(path);
        } else {
            asked_.push_back({name, std::move(path)});
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void TextureDecoder::dispose(std::vector<uint8_t> bytes)
{
    if (!platform_runs_threads()) return;  // freed here, now
    {
        std::lock_guard<std::mutex> guard(lock_);
        disposed_.push_back(std::move(bytes));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void TextureDecoder::makeStorageWith(std::shared_ptr<TextureStorageMaker> maker)
{
    std::lock_guard<std::mutex> guard(lock_);
    storage_ = std::move(maker);
}

std::vector<DecodedTexture> TextureDecoder::take()
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(done_, {});
}

bool TextureDecoder::busy()
{
    std::lock_guard<std::mutex> guard(lock_);
    // decoding_ covers the time when a file is in neither asked_ nor done_.
    return decoding_ || !asked_.empty() || !done_.empty();
}

void TextureDecoder::run()
{
    name_this_thread("qel-tex-load");
    lower_this_thread(kDecoderNiceness);
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || !asked_.empty() || !disposed_.empty(); });
        if (stop_) return;
        if (!disposed_.empty()) {
            // Swapped out under the lock and freed outside it. The loop then starts over, since
            // stop_ or the queues may have changed meanwhile.
            std::vector<std::vector<uint8_t>> freed = std::exchange(disposed_, {});
            guard.unlock();
            freed.clear();
            guard.lock();
            continue;
        }
        Asked asked = std::move(asked_.front());
        asked_.erase(asked_.begin());
        decoding_ = true;
        guard.unlock();
        DecodedTexture decoded = read_texture_file(asked.name, asked.path);
        guard.lock();
        if (decoded.ok && storage_) {
            // Held while the lock is not, should the frame loop let it go.
            std::shared_ptr<TextureStorageMaker> maker = storage_;
            guard.unlock();
            maker->make(decoded.levels[0].width, decoded.levels[0].height);
            maker.reset();
            guard.lock();
        }
        // Cleared under the same hold of the lock that adds the result, so busy sees no gap
        // between the two.
        decoding_ = false;
        done_.push_back(std::move(decoded));
    }
}
