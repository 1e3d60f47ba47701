#pragma once

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// A 7-tap Gaussian blur of the detail measure in alpha; colour passes unchanged.
class GPUBeautyEdgeSoftenProgram : public GLProgram {
public:
    GPUBeautyEdgeSoftenProgram();
    ~GPUBeautyEdgeSoftenProgram() override;

    static constexpr const char* kVarImageTex = "varImageTex";

    void setVarImageTex(TextureBase* texture);
    void setTexelOffset(float w, float h);
};

}  // namespace qel::video
