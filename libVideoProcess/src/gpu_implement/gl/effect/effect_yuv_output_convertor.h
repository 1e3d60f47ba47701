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
    int Draw(const std::shared_ptr<I420VideoFrame>& frame) override;

    int colourRange = 1;
    int colourMatrix = 4;

private:
    std::unique_ptr<BaseRenderProgram> program_;
    std::vector<uint8_t> readBuffer_;
};

}  // namespace qel::video
