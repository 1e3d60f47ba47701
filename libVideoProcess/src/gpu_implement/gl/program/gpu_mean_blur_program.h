#pragma once

#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

// Box blur over a cross of nine taps, `radius` texels apart, of a
// width x height texture.
class GPUMeanBlurProgram : public GPUTexelOffsetProgram {
public:
    GPUMeanBlurProgram();
    ~GPUMeanBlurProgram() override;

    static constexpr const char* kSrcImageTex = "srcImageTex";
    enum : int { kSrcImage = kTexelOffsetUniforms };
    static constexpr UniformSpec kOwnUniforms[] = {{kSrcImageTex, UniformKind::kSampler}};

    void setSrcImageTex(TextureBase* texture);
    // Draws nothing at all unless width and height are both set.
    void draw() override;

    int width = 0;
    int height = 0;
    float radius = 1.5f;
};

}  // namespace qel::video
