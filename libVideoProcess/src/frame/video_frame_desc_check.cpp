/*
 * Checks a frame descriptor's pointer, then its sides, then the one payload its kind selects, and
 * refuses a kind it does not know.
 */
#include "frame/video_frame_desc_check.h"

#include "vistrel/i420_video_frame.h"

namespace qel::video {

bool isValidFrameDesc(const VideoFrameDesc* desc) {
    if (desc == nullptr) return false;
    if (desc->width < 1 || desc->height < 1) return false;
    if (desc->width > I420VideoFrame::kMaxDimension || desc->height > I420VideoFrame::kMaxDimension) return false;
    // Only the payload that kind selects is read, so the other members may hold anything.
    switch (desc->kind) {
        case kFrameKindRaw:
            return desc->raw.format != 0 && desc->raw.data != nullptr && desc->raw.size >= 1;
        case kFrameKindTexture:
            return desc->texture.textureId >= 1;
        case kFrameKindHandle:
            return desc->native.handle != 0;
        default:
            return false;
    }
}

}  // namespace qel::video
