#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/base_render_program.h"

namespace qel::video {

// Closes the chain of a YUV frame: draws the last texture, reads it back and
// writes it into the frame's I420 planes.
class EffectYUVOutputConvertor : public GLEffectBase {
public:
    EffectYUVOutputConvertor();
    ~EffectYUVOutputConvertor() override;

    int Init() override;
    void Release() override;
    // The framebuffer the last Draw read back and its texture: an earlier
    // effect's within a chain, else the output framebuffer.
    std::shared_ptr<TextureBase> GetOutputTexture() override;
    std::shared_ptr<FBOBase> GetOutputFBO() override;

    int colourRange = 1;
    int colourMatrix = 4;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    // The framebuffer of an earlier chain node whose colour texture is the
    // input, of the output's size; empty when there is none.
    std::shared_ptr<FBOBase> framebufferOfInput() const;

    std::unique_ptr<BaseRenderProgram> program_;
    std::shared_ptr<FBOBase> readFBO_;
    std::vector<uint8_t> readBuffer_;
};

}  // namespace qel::video
