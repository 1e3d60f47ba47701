/*
 * Draws the input texture through the frame's 4 x 4 texture matrix, then sets that matrix to
 * identity, so the transform is used up by this pass.
 */
#include "gpu_implement/gl/effect/effect_texture_transform.h"

#include <cmath>

#include "engine/effect_ids.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/effect/effect_registry.h"

namespace qel::video {
namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool nearIdentity(const float* m) {
    for (int i = 0; i < 16; ++i) {
        // The negated comparison also rejects NaN, which would pass a plain "greater than" test.
        if (!(std::fabs(m[i] - kIdentity[i]) <= 1e-5f)) return false;
    }
    return true;
}

}  // namespace

VE_DEFINE_EFFECT_FACTORY(EffectTextureTransform)

EffectTextureTransform::EffectTextureTransform() : GLEffectBase(kInnerTextureTransform, kNodeInputConversion, true) {
    Init();
}

EffectTextureTransform::~EffectTextureTransform() = default;

int EffectTextureTransform::Init() {
    program_ = std::make_unique<BaseRenderProgram>();
    enabled = true;
    return 0;
}

void EffectTextureTransform::Release() {
    program_.reset();
    GLEffectBase::Release();
}

int EffectTextureTransform::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!enabled) return kVeNotReady;
    if (!inputTexture) return kVeNotInitialized;
    if (!program_) return kVeFailed;
    float* matrix = frame->textureMatrix;
    // Rounding noise up to 1e-5 per element is snapped to exact identity, so that a plain copy
    // does not sample slightly off the texels.
    if (nearIdentity(matrix)) {
        for (int i = 0; i < 16; ++i) matrix[i] = kIdentity[i];
    }
    program_->setTransform(matrix);
    drawPass(*program_, *outputFBO, {{BaseRenderProgram::kTexture, inputTexture.get()}});
    // The output already has the transform applied; leaving the matrix in the frame would let a
    // later user apply it twice.
    for (int i = 0; i < 16; ++i) matrix[i] = kIdentity[i];
    return 0;
}

}  // namespace qel::video
