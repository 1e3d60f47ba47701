#pragma once

#include <cstdint>

namespace qel::video {

// RGBA bytes (alpha ignored) to I420 planes with integer weights chosen by
// the matrix code (1 BT.709; 3, 4 BT.601; 7, 8 BT.2020; others BT.601
// limited) and range code (1 full, anything else limited). A negative height
// reads the source bottom-up. 0, or -1 for a null pointer, width < 1 or
// height 0.
int ConvertRGBAToI420(const uint8_t* rgba, int rgbaStride, uint8_t* y, int strideY, uint8_t* u, int strideU,
                      uint8_t* v, int strideV, int width, int height, int range, int matrix);

}  // namespace qel::video
