#include "effects/video_check.h"

#include "effects/video_frames.h"

int32_t video_frames_decodable(const char* path)
{
    VideoFrames* video = video_frames_open(path);
    if (!video) return -1;
    const int32_t count = video_frames_info(video).frameCount;
    int32_t decodable = count;
    if (count > 0 && !video_frames_get(video, count - 1)) {
        // The frames that decode come first: find where they stop by halving.
        int32_t good = 0, bad = count - 1;  // good may not decode either: checked below
        if (!video_frames_get(video, 0)) {
            decodable = 0;
        } else {
            while (bad - good > 1) {
                const int32_t middle = good + (bad - good) / 2;
                (video_frames_get(video, middle) ? good : bad) = middle;
            }
            decodable = good + 1;
        }
    }
    video_frames_close(video);
    return decodable;
}
