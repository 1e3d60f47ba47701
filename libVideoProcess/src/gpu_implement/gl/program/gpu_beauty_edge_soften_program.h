#pragma once

#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

// A 7-tap Gaussian blur of the detail measure in alpha; colour passes unchanged.
class GPUBeautyEdgeSoftenProgram : public GPUTexelOffsetProgram {
public:
    // The whole-texel form fetches its input and needs it at the output's size
    // with a step of whole texels.
    explicit GPUBeautyEdgeSoftenProgram(bool wholeTexels = false);
    // The texel-kernel form blurs with a step of a fraction of a texel by
    // fetching whole texels with weights (`setFractionalStep`) that sum the
    // filtered taps; it draws into a target of its input's size.
    struct TexelKernel {};
    explicit GPUBeautyEdgeSoftenProgram(TexelKernel);
    ~GPUBeautyEdgeSoftenProgram() override;

    // The step in texels (0 to 1) of the texel-kernel form; its direction
    // stays that of the texel offsets.
    void setFractionalStep(float texels);

    static constexpr const char* kVarImageTex = "varImageTex";
    enum : int { kVarImage = kTexelOffsetUniforms, kKernelWeights };
    static constexpr UniformSpec kOwnUniforms[] = {{kVarImageTex, UniformKind::kSampler},
                                                   {"kernelWeights", UniformKind::kFloat, 7, kSomeForms}};

    void setVarImageTex(TextureBase* texture);
};

}  // namespace qel::video
