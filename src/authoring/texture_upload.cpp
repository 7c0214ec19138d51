/*
 * Turns decoded levels into device textures over several frames. add creates the texture and
 * queues its levels; each step writes rows from the front of the queue until the byte budget is
 * spent, and returns the textures completed or failed. A texture under way belongs to this queue
 * until step hands it over or drop releases it.
 */
#include "authoring/texture_upload.h"

#include <algorithm>
#include <utility>

#include "archive/names.h"
#include "render/device.h"

namespace {

constexpr const char* kNoTexture = "the device cannot make a texture of it";

// Whether the levels are the ones a device makes for rows of their first
// level's size: each the next one's double, down to 1 × 1.
bool chain_fits(const std::vector<RgbaImage>& levels)
{
    // For 8 × 2 the levels must be 8 × 2, 4 × 1, 2 × 1 and 1 × 1, each with exactly four bytes a
    // pixel, since step computes its row addresses from these sizes.
    if (levels.empty() || levels.size() != mip_level_count(levels[0].width, levels[0].height)) return false;
    for (size_t i = 0; i < levels.size(); ++i) {
        const RgbaImage& image = levels[i];
        if (image.width != std::max(levels[0].width >> i, 1u) || image.height != std::max(levels[0].height >> i, 1u) ||
            image.pixels.size() != size_t{image.width} * image.height * 4) {
            return false;
        }
    }
    return true;
}

}  // namespace

void TextureUploads::add(RenderDevice& device, DecodedTexture decoded)
{
    drop(device, decoded.name.c_str());
    UnderWay upload;
    upload.name = std::move(decoded.name);
    upload.warning = std::move(decoded.problem);
    if (chain_fits(decoded.levels)) {
        // If the chain does not fit or the device refuses, the texture stays null, and the next
        // step that reaches the entry reports it as failed.
        upload.texture = device.createTextureForRows(decoded.levels[0].width, decoded.levels[0].height);
    }
    upload.levels = std::move(decoded.levels);
    underWay_.push_back(std::move(upload));
}

std::vector<UploadedTexture> TextureUploads::step(RenderDevice& device)
{
    std::vector<UploadedTexture> made;
    size_t budget = bytesPerFrame;
    for (auto it = underWay_.begin(); it != underWay_.end() && budget > 0;) {
        UnderWay& upload = *it;
        bool failed = upload.texture == nullptr;
        while (!failed && upload.level < upload.levels.size() && budget > 0) {
            RgbaImage& image = upload.levels[upload.level];
            const size_t rowBytes = size_t{image.width} * 4;
            // A row 4096 pixels wide is 16384 bytes, so a budget of 4 MiB gives 256 rows.
            uint32_t rows = static_cast<uint32_t>(std::min<size_t>(budget / rowBytes, image.height - upload.row));
            // Zero rows on a partly used budget ends the frame; on an untouched budget one row is
            // written anyway, or a very wide image would make no progress.
            if (rows == 0 && budget < bytesPerFrame) {
                budget = 0;  // what is left holds no row
                break;
            }
            rows = std::max(rows, 1u);  // a row a frame even when it is larger than the budget
            failed = !device.writeTextureRows(upload.texture, static_cast<uint32_t>(upload.level), upload.row, rows,
                                              image.pixels.data() + rowBytes * upload.row);
            // The min keeps the unsigned budget from wrapping below zero when a single row exceeds
            // it.
            budget -= std::min(budget, rowBytes * rows);
            upload.row += rows;
            if (upload.row == image.height) {
                // Written: its memory goes now, not all at the end.
                std::vector<uint8_t> spent;
                spent.swap(image.pixels);
                if (freer_) freer_->dispose(std::move(spent));
                ++upload.level;
                upload.row = 0;
            }
        }
        // Stopping at the unfinished entry keeps the textures in the order added.
        if (!failed && upload.level < upload.levels.size()) break;  // the budget is spent
        if (failed && upload.texture) device.releaseTexture(upload.texture);
        made.push_back({std::move(upload.name), failed ? nullptr : upload.texture,
                        failed ? std::string(kNoTexture) : std::move(upload.warning)});
        it = underWay_.erase(it);
    }
    return made;
}

void TextureUploads::drop(RenderDevice& device, const char* name)
{
    for (auto it = underWay_.begin(); it != underWay_.end();) {
        if (name && !names_equal(it->name.c_str(), name)) {
            ++it;
            continue;
        }
        if (it->texture) device.releaseTexture(it->texture);
        it = underWay_.erase(it);
    }
}
