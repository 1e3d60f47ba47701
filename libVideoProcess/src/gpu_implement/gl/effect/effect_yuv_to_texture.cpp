/*
 * Draws a frame's I420 planes into the output framebuffer, where later effects can use them as a
 * texture. The program takes its input from the frame itself, so inputTexture is not needed.
 */
#include "gpu_implement/gl/effect/effect_yuv_to_texture.h"

#include "engine/effect_ids.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/effect/effect_registry.h"

namespace qel::video {

VE_DEFINE_EFFECT_FACTORY(EffectYUVToTexture)

EffectYUVToTexture::EffectYUVToTexture() : GLEffectBase(kInnerYUVToTexture, kNodeInputConversion, true) { Init(); }

EffectYUVToTexture::~EffectYUVToTexture() = default;

int EffectYUVToTexture::Init() {
    program_ = std::make_unique<YUVConvertProgram>();
    enabled = true;
    return 0;
}

void EffectYUVToTexture::Release() {
    program_.reset();
    GLEffectBase::Release();
}

int EffectYUVToTexture::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!enabled) return kVeNotReady;
    // The frame must be accepted before the pass; a refusal leaves width and height at those of
    // the last accepted frame.
    if (!program_ || !program_->setInputFrame(frame)) return kVeFailed;
    width = frame->Width();
    height = frame->Height();
    drawPass(*program_, *outputFBO);
    return 0;
}

}  // namespace qel::video
