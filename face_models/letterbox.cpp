/*
 * Fits a frame into the network's input without distorting it: one function works out the scale,
 * size and offsets, the other resizes the pixels into a scratch buffer and copies them onto a
 * blacked-out canvas. The buffers must be sized for the same input as the geometry.
 */
#include "letterbox.h"

#include <algorithm>
#include <cstring>

namespace qel::face {

Letterbox computeLetterbox(int32_t srcW, int32_t srcH, int32_t inputWidth, int32_t inputHeight) {
    Letterbox box;
    // The smaller ratio makes both sides fit. 1280 x 720 into 256 x 256 gives min(0.2, 0.356) =
    // 0.2, so 256 x 144 with padY (256 - 144) / 2 = 56.
    box.scale = std::min(static_cast<float>(inputWidth) / static_cast<float>(srcW),
                         static_cast<float>(inputHeight) / static_cast<float>(srcH));
    box.newW = static_cast<int32_t>(static_cast<float>(srcW) * box.scale);
    box.newH = static_cast<int32_t>(static_cast<float>(srcH) * box.scale);
    box.padX = (inputWidth - box.newW) / 2;
    box.padY = (inputHeight - box.newH) / 2;
    return box;
}

int letterboxFrame(const DetectorImage& frame, const Letterbox& lb, const LetterboxBuffers& buf,
                   ScaleScratch* scratch) {
    const int32_t packedStride = 3 * lb.newW;
    const DetectorImage scaled = packedImage(buf.scaled, lb.newW, lb.newH);
    int rc = 0;
    if (frame.format == kLayoutI420) {
        const DetectorImage planar = planarImage(buf.i420, lb.newW, lb.newH);
        rc = resizeImage(frame, planar, scratch);
        if (rc == 0) rc = convertImage(planar, scaled);
    } else {
        rc = resizeImage(frame, scaled, scratch);
    }
    if (rc != 0) return rc;

    const size_t canvasStride = static_cast<size_t>(buf.inputWidth) * 3;
    std::memset(buf.canvas, 0, canvasStride * buf.inputHeight);
    uint8_t* origin = buf.canvas + static_cast<size_t>(lb.padY) * canvasStride + 3 * static_cast<size_t>(lb.padX);
    // A full-width picture has rows as long as the canvas rows, so one copy does for all of them.
    if (lb.newW == buf.inputWidth) {
        std::memcpy(origin, buf.scaled, static_cast<size_t>(packedStride) * lb.newH);
    } else {
        for (int32_t y = 0; y < lb.newH; ++y)
            std::memcpy(origin + y * canvasStride, buf.scaled + static_cast<size_t>(y) * packedStride, packedStride);
    }
    return 0;
}

}  // namespace qel::face
