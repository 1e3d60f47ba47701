#pragma once

#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

// Edge-aware blur along the texel step: neighbours whose luma differs from the
// centre's by more than 30 % of it are left out.
class GPUBeautySoften1Program : public GPUTexelOffsetProgram {
public:
    GPUBeautySoften1Program();
    ~GPUBeautySoften1Program() override;

    static constexpr const char* kSrcImageTex = "srcImageTex";
    enum : int { kSrcImage = kTexelOffsetUniforms };
    static constexpr UniformSpec kOwnUniforms[] = {{kSrcImageTex, UniformKind::kSampler}};

    void setSrcImageTex(TextureBase* texture);
};

}  // namespace qel::video
