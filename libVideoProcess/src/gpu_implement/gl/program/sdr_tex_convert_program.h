/*
 * Describes the pass that takes an SDR texture through a table to HLG, with its uniform table and
 * the index of each entry.
 */
#pragma once

#include "gpu_implement/gl/program/hdr_sdr_lut_program.h"

namespace qel::video {

// An SDR R'G'B' texture, converted to BT.709 Y'CbCr, through the SDR table to
// HLG BT.2020 R'G'B'.
class SdrTexConvertProgram : public HdrSdrLutProgram {
public:
    static constexpr const char* kSrcTex = "srcTex";

    // These index kUniforms, so both lists must keep the same order.
    enum : int { kTransform, kLut, kSrc, kRangeOffset, kRangeScaleY, kRangeScaleUV };
    static constexpr UniformSpec kUniforms[] = {kTransformUniform,
                                                kLutUniform,
                                                {kSrcTex, UniformKind::kSampler},
                                                {"rangeOffset", UniformKind::kFloat},
                                                {"rangeScaleY", UniformKind::kFloat},
                                                {"rangeScaleUV", UniformKind::kFloat}};

    SdrTexConvertProgram();

    // Also sets the three range uniforms, but leaves the transform and the table texture to be set
    // separately.
    void setSrcTex(TextureBase* texture);
    void setVertexAttributes() override { uploadAttQuad(); }
};

}  // namespace qel::video
