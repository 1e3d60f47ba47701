#pragma once

#include "gpu_implement/gl/program/hdr_sdr_lut_program.h"

namespace qel::video {

// Smooths flat areas of the SDR-to-HDR result, where one 8-bit step of the
// source shows as a band, and optionally converts it to BT.2020 Y'CbCr.
class SdrToHdrDebandProgram : public HdrSdrLutProgram {
public:
    static constexpr const char* kInputLutTex = "inputLutTex";

    enum : int { kInputLut, kIsYuv, kTexBlurWidthOffset, kTexBlurHeightOffset, kRefPointOffset1, kRefPointOffset2 };
    static constexpr UniformSpec kUniforms[] = {
        {kInputLutTex, UniformKind::kSampler},       {"is_yuv", UniformKind::kFloat},
        {"texBlurWidthOffset", UniformKind::kFloat}, {"texBlurHeightOffset", UniformKind::kFloat},
        {"refPointOffset1", UniformKind::kFloat},    {"refPointOffset2", UniformKind::kFloat}};

    SdrToHdrDebandProgram();

    void setIsYuv(float isYuv) { setFloat(kIsYuv, isYuv); }
    void setInputLutTex(TextureBase* texture) { setTexture(kInputLut, texture); }
    void setOffsets(float widthOffset, float heightOffset, float refPoint1, float refPoint2);
    void setVertexAttributes() override { uploadAttQuad(); }
};

}  // namespace qel::video
