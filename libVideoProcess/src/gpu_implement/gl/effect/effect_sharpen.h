#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/effect/effect_sharpen_options.h"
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

    // The keys this effect reads in a group.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    const SharpenOption& options() const { return options_; }
    float sharpenLevel() const { return options_.sharpenLevel; }
    float sharpenScale() const { return options_.sharpenScale; }
    const std::shared_ptr<FBOBase>& blurFbo() const { return blurFbo_; }

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    NineTapForms<GPUSharpenProgram> sharpenPrograms_;
    NineTapForms<GPUBilateralProgram> bilateralPrograms_;
    std::shared_ptr<FBOBase> blurFbo_;
    SharpenOption options_;
};

}  // namespace qel::video
