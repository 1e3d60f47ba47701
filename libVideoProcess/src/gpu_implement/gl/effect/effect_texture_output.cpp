#include "gpu_implement/gl/effect/effect_texture_output.h"

#include "engine/effect_ids.h"
#include "gpu_implement/gl/base/draw_pass.h"

namespace qel::video {

EffectTextureOutput::EffectTextureOutput() : GLEffectBase(kInnerTextureOutput, kNodeOutputConversion, false) {
    Init();
}

EffectTextureOutput::~EffectTextureOutput() = default;

int EffectTextureOutput::Init() {
    program_ = std::make_unique<BaseRenderProgram>();
    return 0;
}

void EffectTextureOutput::Release() {
    program_.reset();
    GLEffectBase::Release();
}

int EffectTextureOutput::Draw(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!outputFBO || !frame) return -6;
    if (!inputTexture) return -3;
    if (!program_) return -1;
    drawPass(*program_, *outputFBO, {{BaseRenderProgram::kTexture, inputTexture.get()}});
    return 0;
}

}  // namespace qel::video
