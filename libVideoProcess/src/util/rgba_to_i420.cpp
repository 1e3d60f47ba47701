/*
 * Converts an RGBA image to I420 two source rows at a time, each pair giving one row of U and V
 * and two of Y. Weights and row kernels are picked once per call, and the kernels do the pixel
 * work.
 */
#include "util/rgba_to_i420.h"

#include <cstddef>

#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "util/rgba_to_i420_rows.h"

namespace qel::video {

int ConvertRGBAToI420(const uint8_t* rgba, int rgbaStride, uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v,
                      int strideV, int width, int height, int range, int matrix) {
    if (rgba == nullptr || y == nullptr || u == nullptr || v == nullptr || width < 1 || height == 0) {
        VE_LOGE("ConvertRGBAToI420: bad arguments, %dx%d", width, height);
        return kVeFailed;
    }
    ptrdiff_t srcStride = rgbaStride;
    ptrdiff_t rows = height;
    if (rows < 0) {
        rows = -rows;
        // Starts at the last row in memory and steps back: height -4 with stride 400 moves rgba by
        // 1200 and makes srcStride -400.
        rgba += (rows - 1) * srcStride;
        srcStride = -srcStride;
    }
    const rgba_rows::Weights w = rgba_rows::weightsFor(range, matrix);
    const rgba_rows::RowKernels kernels = rgba_rows::activeRowKernels();
    for (ptrdiff_t row = 0; row < rows; row += 2) {
        const uint8_t* row0 = rgba + row * srcStride;
        const bool pair = row + 1 < rows;
        // An odd last row is paired with itself, so 5 rows need 3 chroma rows.
        const uint8_t* row1 = pair ? row0 + srcStride : row0;
        const ptrdiff_t chroma = row / 2;
        kernels.chroma(row0, row1, u + chroma * strideU, v + chroma * strideV, width, w);
        kernels.luma(row0, y + row * strideY, width, w);
        if (pair) kernels.luma(row1, y + (row + 1) * strideY, width, w);
    }
    return 0;
}

}  // namespace qel::video
