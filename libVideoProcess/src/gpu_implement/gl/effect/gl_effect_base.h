#pragma once

#include "gpu_implement/gl/effect/gpu_effect_base.h"

namespace qel::video {

// Base of every OpenGL effect.
class GLEffectBase : public GPUEffectBase {
public:
    using GPUEffectBase::GPUEffectBase;

    std::shared_ptr<TextureBase> WrapTexture(const std::shared_ptr<IFrameDescSource>& source) override;
};

}  // namespace qel::video
