#pragma once

#include <cstdint>
#include <memory>

#include "vistrel/i420_video_frame.h"
#include "vistrel/video_type.h"

namespace qel::video {

inline constexpr uint32_t kInvalidFourCC = 0xFFFFFFFFu;

// Caller raw-format code (VideoFrameDesc raw.format) to the engine's layout;
// kVideoUnknown (0) when unsupported.
VideoType toVideoType(uint32_t rawFormat);
// libyuv's FourCC of a layout; kInvalidFourCC for values outside the enumeration.
uint32_t VideoTypeToFourCC(VideoType type);
// Writes the frame's planes into dst in the given layout. A stride of 0 asks
// for the layout's natural row length. libyuv's result: 0, or negative.
int ConvertFrameFromI420(const std::shared_ptr<I420VideoFrame>& frame, VideoType dstType, int dstStride, uint8_t* dst);

}  // namespace qel::video
