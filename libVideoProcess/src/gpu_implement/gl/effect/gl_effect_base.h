#pragma once

#include "gpu_implement/gl/effect/gpu_effect_base.h"

namespace qel::video {

// Base of every OpenGL effect.
class GLEffectBase : public GPUEffectBase {
public:
    using GPUEffectBase::GPUEffectBase;

    // Refuses a draw without an output framebuffer, or without a frame unless
    // the effect draws without one; then drawEffect, timed when the effect
    // names itself in timedName.
    int Draw(const std::shared_ptr<I420VideoFrame>& frame) final;

    std::shared_ptr<TextureBase> WrapTexture(const std::shared_ptr<IFrameDescSource>& source) override;

protected:
    // The effect's own checks and passes.
    virtual int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) = 0;

    bool drawsWithoutFrame = false;
    const char* timedName = nullptr;
};

}  // namespace qel::video
