#pragma once

#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

// A 7-tap Gaussian blur of the detail measure in alpha; colour passes unchanged.
class GPUBeautyEdgeSoftenProgram : public GPUTexelOffsetProgram {
public:
    // The whole-texel form fetches its input and needs it at the output's size
    // with a step of whole texels.
    explicit GPUBeautyEdgeSoftenProgram(bool wholeTexels = false);
    ~GPUBeautyEdgeSoftenProgram() override;

    static constexpr const char* kVarImageTex = "varImageTex";

    void setVarImageTex(TextureBase* texture);
};

}  // namespace qel::video
