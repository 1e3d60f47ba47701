/*
 * Releases the input texture before the output framebuffer, and offers that framebuffer's colour
 * texture as the effect's result.
 */
#include "gpu_implement/gl/effect/gpu_effect_base.h"

namespace qel::video {

GPUEffectBase::~GPUEffectBase() {
    inputTexture.reset();
    outputFBO.reset();
}

std::shared_ptr<TextureBase> GPUEffectBase::GetOutputTexture() {
    if (!outputFBO) return nullptr;
    return outputFBO->colorTexture;
}

}  // namespace qel::video
