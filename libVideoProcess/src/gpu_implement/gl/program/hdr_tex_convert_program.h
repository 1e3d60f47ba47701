#pragma once

#include "gpu_implement/gl/program/hdr_sdr_lut_program.h"

namespace qel::video {

// An HDR R'G'B' texture, converted to BT.2020 Y'CbCr, through a texture table
// to SDR BT.709 R'G'B'.
class HdrTexConvertProgram : public HdrSdrLutProgram {
public:
    static constexpr const char* kSrcTex = "srcTex";

    enum : int { kTransform, kLut, kSrc, kColorMatrix };
    static constexpr UniformSpec kUniforms[] = {
        kTransformUniform, kLutUniform, {kSrcTex, UniformKind::kSampler}, {"colorMatrix", UniformKind::kMat3}};

    HdrTexConvertProgram();

    void setSrcTex(TextureBase* texture);
    void setVertexAttributes() override { uploadAttQuad(); }
};

}  // namespace qel::video
