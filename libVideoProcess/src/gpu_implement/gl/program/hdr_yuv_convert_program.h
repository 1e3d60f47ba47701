#pragma once

#include <array>
#include <memory>

#include "gpu_implement/gl/program/yuv_planes_lut_program.h"

namespace qel::video {

// 10-bit YUV, uploaded as a low-byte and a high-byte I420 frame, through a
// table to 8-bit BT.709 YUV packed two pixels per texel in YUY2 order. The
// target is packedWidth() x height.
class HdrYUVConvertProgram : public YuvPlanesLutProgram {
public:
    enum : int { kLowY = kPlanesUniforms, kLowU, kLowV, kHighY, kHighU, kHighV, kSemiPixelWidth };
    static constexpr UniformSpec kOwnUniforms[] = {
        {"lowYTex", UniformKind::kSampler},     {"lowUTex", UniformKind::kSampler},
        {"lowVTex", UniformKind::kSampler},     {"highYTex", UniformKind::kSampler},
        {"highUTex", UniformKind::kSampler},    {"highVTex", UniformKind::kSampler},
        {"semiPixelWidth", UniformKind::kFloat}};

    HdrYUVConvertProgram();
    ~HdrYUVConvertProgram() override;

    int setInputFrames(const std::shared_ptr<I420VideoFrame>& low, const std::shared_ptr<I420VideoFrame>& high);
    void draw() override;

    // Odd widths take one more texel, whose right half repeats the last column.
    int packedWidth() const { return (width + 1) / 2; }

private:
    // Low Y, U, V, then high Y, U, V.
    std::array<std::unique_ptr<GLTexture>, 6> planes_;
};

}  // namespace qel::video
