#pragma once

#include "vistrel/video_frame_desc.h"

namespace qel::video {

// The check every frame entry point applies first. Sides beyond
// I420VideoFrame::kMaxDimension are refused as well. Null is refused.
bool isValidFrameDesc(const VideoFrameDesc* desc);

}  // namespace qel::video
