#pragma once

namespace qel::video {

// How a frame reaches the engines: as I420 planes in memory, or as the
// caller's texture (which the engines wrap, never copy).
enum FrameMode : int { kModeYUV = 1, kModeTexture = 2 };

}  // namespace qel::video
