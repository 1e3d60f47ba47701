#pragma once

#include <cstdint>

namespace qel::video {

// I420 chroma planes are half the picture each way, rounded up so that an odd
// last column or row keeps its own chroma sample.
constexpr int i420ChromaExtent(int lumaExtent) { return static_cast<int>((static_cast<int64_t>(lumaExtent) + 1) / 2); }

// Bytes of one tightly packed chroma plane.
constexpr int64_t i420ChromaPlaneSize(int width, int height) {
    return static_cast<int64_t>(i420ChromaExtent(width)) * i420ChromaExtent(height);
}

// Bytes of a tightly packed I420 picture: luma, then U, then V.
constexpr int64_t i420FrameSize(int width, int height) {
    return static_cast<int64_t>(width) * height + 2 * i420ChromaPlaneSize(width, height);
}

}  // namespace qel::video
