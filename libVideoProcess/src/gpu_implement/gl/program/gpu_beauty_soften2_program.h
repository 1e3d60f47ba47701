#pragma once

#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

// The second direction of the edge-aware blur over the first one's result
// ("blurImageTex"); alpha gets the local detail measure against the unblurred
// frame ("srcImageTex"): 0 on flat areas, 1 on strong edges.
class GPUBeautySoften2Program : public GPUTexelOffsetProgram {
public:
    // The whole-texel form fetches "blurImageTex" and needs it at the output's
    // size with a step of whole texels.
    explicit GPUBeautySoften2Program(bool wholeTexels = false);
    ~GPUBeautySoften2Program() override;

    static constexpr const char* kSrcImageTex = "srcImageTex";
    static constexpr const char* kBlurImageTex = "blurImageTex";
    enum : int { kSrcImage = kTexelOffsetUniforms, kBlurImage };
    static constexpr UniformSpec kOwnUniforms[] = {{kSrcImageTex, UniformKind::kSampler},
                                                   {kBlurImageTex, UniformKind::kSampler}};

    // Each texture is bound only when given.
    void setImageTextures(TextureBase* src, TextureBase* blur);
};

}  // namespace qel::video
