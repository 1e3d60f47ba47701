/*
 * Declares an output-conversion effect that owns one render program; callers use the base class's
 * Draw, which reaches the private drawEffect.
 */
#pragma once

#include <memory>

#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/base_render_program.h"

namespace qel::video {

// Copies a texture into its framebuffer unchanged.
class EffectTextureOutput : public GLEffectBase {
public:
    EffectTextureOutput();
    ~EffectTextureOutput() override;

    int Init() override;
    void Release() override;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    std::unique_ptr<BaseRenderProgram> program_;
};

}  // namespace qel::video
