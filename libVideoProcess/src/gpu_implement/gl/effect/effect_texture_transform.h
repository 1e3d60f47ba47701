#pragma once

#include <memory>

#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/base_render_program.h"

namespace qel::video {

// Copies a texture frame's texture through the frame's texture matrix, so that
// later effects see the picture with the matrix applied.
class EffectTextureTransform : public GLEffectBase {
public:
    EffectTextureTransform();
    ~EffectTextureTransform() override;

    int Init() override;
    void Release() override;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    std::unique_ptr<BaseRenderProgram> program_;
};

}  // namespace qel::video
