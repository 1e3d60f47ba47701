#pragma once

#include <cstdint>

namespace qel::video {

// RGBA bytes (alpha ignored) to I420 planes with integer weights for the
// matrix and range codes as colourSpaceFor reads them. A negative height
// reads the source bottom-up. 0, or -1 for a null pointer, width < 1 or
// height 0.
int ConvertRGBAToI420(const uint8_t* rgba, int rgbaStride, uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v,
                      int strideV, int width, int height, int range, int matrix);

}  // namespace qel::video
