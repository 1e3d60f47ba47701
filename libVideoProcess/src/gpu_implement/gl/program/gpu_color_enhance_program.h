#pragma once

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// Raises the chroma in CIE Lab ("srcImageTex") along a two-piece curve,
// sparing colours that the skin table ("skinLutTex") marks as skin.
class GPUColorEnhanceProgram : public GLProgram {
public:
    static constexpr const char* kSourceSampler = "srcImageTex";
    static constexpr const char* kSkinSampler = "skinLutTex";

    GPUColorEnhanceProgram();

    void setColorStep(float strength);
    void setSuppressCoef(float coefficient);
    // Below the threshold the chroma gain is a x u^gamma, above it (1 - u) x u.
    void setCurveParams(float threshold, float gamma, float a);
    void setMaxRange(float maxRange);
};

}  // namespace qel::video
