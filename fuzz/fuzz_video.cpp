// Opens arbitrary bytes as the video through FFmpeg with a memory I/O, AVI
// only, and takes frames in and out of order: each must be a bitmap of the
// reported size, cropped to the frame limit, rows bottom up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "effects/video_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VideoFrames* video = video_frames_open_memory(data, size);
    if (!video) return 0;
    const VideoStreamInfo info = video_frames_info(video);
    if (info.width <= 0 || info.height <= 0 || info.width > kVideoFrameLimit || info.height > kVideoFrameLimit ||
        info.frameCount < 0) {
        std::abort();
    }
    const int32_t last = info.frameCount - 1;
    for (int32_t position : {0, last / 2, last, 1, -1, info.frameCount}) {
        const uint8_t* bitmap = video_frames_get(video, position);
        if (!bitmap) continue;
        if (position < 0 || position > last) std::abort();
        int32_t width = 0, height = 0;
        std::memcpy(&width, bitmap + 4, 4);
        std::memcpy(&height, bitmap + 8, 4);
        if (width != info.width || height != info.height) std::abort();
        // Touch the last byte of the last row, so a short bitmap shows.
        const size_t rowBytes = size_t(3 * info.width + bitmap_row_padding(info.width));
        volatile uint8_t end = bitmap[kBitmapHeaderBytes + rowBytes * size_t(info.height) - 1];
        (void)end;
    }
    video_frames_close(video);
    return 0;
}
