#pragma once

#include <memory>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/gpu_bilateral_program.h"
#include "gpu_implement/gl/program/gpu_sharpen_program.h"

namespace qel::video {

// Sharpens with a clamped high-pass of an edge-preserving blur, so that edges
// gain contrast while noise does not: a bilateral pass into a frame-sized
// framebuffer, then the sharpen pass into the output.
class EffectSharpen : public GLEffectBase {
public:
    static constexpr float kDistanceNormalization = 2.0f;
    static constexpr float kHighPassGain = 2.0f;
    static constexpr float kHighPassLimit = 0.1f;

    EffectSharpen();
    ~EffectSharpen() override;

    int Init() override;
    void Release() override;
    void UpdateParams() override;
    int Draw(const std::shared_ptr<I420VideoFrame>& frame) override;

    float sharpenLevel() const { return sharpenLevel_; }
    float sharpenScale() const { return sharpenScale_; }
    const std::shared_ptr<FBOBase>& blurFbo() const { return blurFbo_; }

private:
    NineTapForms<GPUSharpenProgram> sharpenPrograms_;
    NineTapForms<GPUBilateralProgram> bilateralPrograms_;
    std::shared_ptr<FBOBase> blurFbo_;
    float sharpenLevel_ = 1.0f;
    // Sampling distance of both passes, in pixels.
    float sharpenScale_ = 1.0f;
};

}  // namespace qel::video
