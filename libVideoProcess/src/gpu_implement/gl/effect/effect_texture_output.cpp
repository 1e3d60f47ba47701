/*
 * Draws the input texture into the output framebuffer in a single pass. The constructor already
 * runs Init, which makes the program; after Release, draws fail until Init runs again.
 */
#include "gpu_implement/gl/effect/effect_texture_output.h"

#include "engine/effect_ids.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"

namespace qel::video {

EffectTextureOutput::EffectTextureOutput() : GLEffectBase(kInnerTextureOutput, kNodeOutputConversion, false) { Init(); }

EffectTextureOutput::~EffectTextureOutput() = default;

int EffectTextureOutput::Init() {
    program_ = std::make_unique<BaseRenderProgram>();
    return 0;
}

void EffectTextureOutput::Release() {
    program_.reset();
    GLEffectBase::Release();
}

int EffectTextureOutput::drawEffect(const std::shared_ptr<I420VideoFrame>& /*frame*/) {
    if (!inputTexture) return kVeNotInitialized;
    if (!program_) return kVeFailed;
    // outputFBO needs no check here, since Draw in the base class refuses to run without one.
    drawPass(*program_, *outputFBO, {{BaseRenderProgram::kTexture, inputTexture.get()}});
    return 0;
}

}  // namespace qel::video
