#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/effect/effect_lowlight_enhance_options.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/gpu_lowlight_enhance_program.h"

namespace qel::video {

// Brightens dark frames along a log curve scaled by the frame's log-mean
// brightness, and sharpens them lightly.
class EffectLowlightEnhance : public GLEffectBase {
public:
    // Below this log-mean the scene is too dark for the curve to help.
    static constexpr float kMinLogMean = 0.008f;

    EffectLowlightEnhance();
    ~EffectLowlightEnhance() override;

    int Init() override;
    void Release() override;
    void UpdateParams() override;

    float logMean() const { return logMean_; }
    // The keys this effect reads in a group.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    const LowlightEnhanceOption& options() const { return options_; }
    int mode() const { return options_.mode; }
    bool adaptive() const { return options_.adaptive; }

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    NineTapForms<GPULowlightEnhanceProgram> programs_;
    // The last frame's measurement, kept for frames without statistics; below
    // 0 until the first one.
    float logMean_ = -1.0f;
    LowlightEnhanceOption options_;
};

}  // namespace qel::video
