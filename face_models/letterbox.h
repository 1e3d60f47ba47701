#pragma once
// Where a frame sits inside the face network's square input, and the routine
// that scales it there with black bars.

#include <cstdint>

#include "detector_image.h"

namespace qel::face {

struct Letterbox {
    float scale = 1.0f;
    int32_t newW = 0, newH = 0;
    int32_t padX = 0, padY = 0;
};
Letterbox computeLetterbox(int32_t srcW, int32_t srcH, int32_t inputWidth, int32_t inputHeight);

// Working memory of one letterbox: a planar picture of newW x newH
// (i420, inputW x inputH x 1.5 bytes), its packed form (scaled,
// inputW x inputH x 3) and the network input (canvas, inputW x inputH x 3).
struct LetterboxBuffers {
    uint8_t* i420 = nullptr;
    uint8_t* scaled = nullptr;
    uint8_t* canvas = nullptr;
    int32_t inputWidth = 0;
    int32_t inputHeight = 0;
};

// Scales the frame (layout 5 or 6) to newW x newH and places it at
// (padX, padY) on a black canvas. 0, or the failing libyuv result.
int letterboxFrame(const DetectorImage& frame, const Letterbox& box, const LetterboxBuffers& buffers,
                   ScaleScratch* scratch);

}  // namespace qel::face
