#pragma once

#include <memory>

#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/yuv_convert_program.h"

namespace qel::video {

// Opens the chain of a YUV frame: draws its I420 planes into an RGBA framebuffer.
class EffectYUVToTexture : public GLEffectBase {
public:
    EffectYUVToTexture();
    ~EffectYUVToTexture() override;

    int Init() override;
    void Release() override;

    int width = 0;
    int height = 0;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    std::unique_ptr<YUVConvertProgram> program_;
};

}  // namespace qel::video
