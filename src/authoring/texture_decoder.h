#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/device.h"
#include "render/image_decode.h"

// A texture file read and decoded into its levels (make_texture_levels')
// away from the frame loop; the texture is made of them on the frame loop's
// thread (texture_upload.h), on storage laid out on the decoder's thread
// where the device can.
struct DecodedTexture {
    std::string name;            // as asked for
    bool ok = false;             // levels made; else problem says why
    std::vector<RgbaImage> levels;
    std::string problem;         // when ok, a warning of an image that decodes only in part, or empty
};

// Reads and decodes texture files on a thread of its own ("qel-tex-load"),
// one at a time in the order asked; where the platform runs no threads of
// its own (a browser), in place when asked.
class TextureDecoder {
public:
    TextureDecoder() = default;
    ~TextureDecoder();
    TextureDecoder(const TextureDecoder&) = delete;
    TextureDecoder& operator=(const TextureDecoder&) = delete;

    // Reads the file at path (read_folder_file) and decodes it as the
    // texture of that name; one asked for again before its turn is read
    // once, from the latest path.
    void start(const std::string& name, std::string path);
    // The files decoded since the last call, in the order they were done.
    std::vector<DecodedTexture> take();
    // Whether a file asked for is not decoded or not taken yet.
    bool busy();
    // Frees bytes on the decoder's thread: tens of megabytes freed take the
    // system milliseconds to hand back.
    void dispose(std::vector<uint8_t> bytes);
    // Lays out each texture's storage with maker once it is decoded, before
    // it is handed over, so that the frame loop makes none (none for null).
    void makeStorageWith(std::shared_ptr<TextureStorageMaker> maker);

private:
    struct Asked {
        std::string name;
        std::string path;
    };
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Asked> asked_;
    std::vector<DecodedTexture> done_;
    std::vector<std::vector<uint8_t>> disposed_;
    std::shared_ptr<TextureStorageMaker> storage_;
    bool decoding_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// What the decoder does with one file: decode_texture_file of what is read
// at path, or not ok with the reason it could not be read.
DecodedTexture read_texture_file(const std::string& name, const std::string& path);
DecodedTexture decode_texture_file(const std::string& name, const uint8_t* data, size_t size);
