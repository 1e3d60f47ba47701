#include "gpu_implement/gl/effect/effect_texture_output.h"

#include "engine/effect_ids.h"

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
    outputFBO->bindFrameBuffer();
    glClear(GL_COLOR_BUFFER_BIT);
    program_->SetUniformTexture("basetex", inputTexture.get());
    program_->draw();
    outputFBO->unbindFrameBuffer();
    return 0;
}

}  // namespace qel::video
