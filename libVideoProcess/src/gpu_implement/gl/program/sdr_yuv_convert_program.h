/*
 * Declares the 8-bit YUV to HLG pass, which owns one texture per plane and takes a frame through
 * setInputFrame before draw.
 */
#pragma once

#include <array>
#include <memory>

#include "gpu_implement/gl/program/yuv_planes_lut_program.h"

namespace qel::video {

// 8-bit YUV (optionally re-matrixed from BT.601 to BT.709) through the SDR
// table to HLG BT.2020 R'G'B'.
class SdrYUVConvertProgram : public YuvPlanesLutProgram {
public:
    // Numbering continues after the base's uniforms and must follow the order of kOwnUniforms.
    enum : int { kY = kPlanesUniforms, kU, kV, kNeedConvert, kTransform };
    static constexpr UniformSpec kOwnUniforms[] = {{"YTex", UniformKind::kSampler},
                                                   {"UTex", UniformKind::kSampler},
                                                   {"VTex", UniformKind::kSampler},
                                                   {"needConvert", UniformKind::kFloat},
                                                   kTransformUniform};

    SdrYUVConvertProgram();
    ~SdrYUVConvertProgram() override;

    // A null frame returns kVeBadArgument and leaves the previous planes in place.
    int setInputFrame(const std::shared_ptr<I420VideoFrame>& frame);
    // setInputFrame does not call this, so the caller chooses the re-matrixing itself.
    void setNeedConvert(bool convert) { setFloat(kNeedConvert, convert ? 1.0f : 0.0f); }
    void draw() override;

private:
    std::array<std::unique_ptr<GLTexture>, 3> planes_;
};

}  // namespace qel::video
