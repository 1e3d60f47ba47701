/*
 * Brightens a frame from its log-mean luma with a nine-tap program. UpdateParams fills options_
 * from the engine, and drawEffect decides from them and from the luma whether to draw, skip or
 * fail. The luma comes from statistics attached to the frame and is kept in logMean_ for frames
 * that have none; Init sets it back to -1.
 */
#include "gpu_implement/gl/effect/effect_lowlight_enhance.h"

#include "detect/meta_data_frame_stats.h"
#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "foundation/engine_logger.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_registry.h"

namespace qel::video {

VE_DEFINE_EFFECT_FACTORY(EffectLowlightEnhance)

EffectLowlightEnhance::EffectLowlightEnhance() : GLEffectBase(kInnerLowlight, kNodeEffect, false) {
    // Without a frame the last luma statistics stand.
    drawsWithoutFrame = true;
    timedName = "EffectLowlightEnhance";
    Init();
}

EffectLowlightEnhance::~EffectLowlightEnhance() = default;

int EffectLowlightEnhance::Init() {
    programs_.make();
    logMean_ = -1.0f;
    options_ = LowlightEnhanceOption{};
    return kVeOk;
}

void EffectLowlightEnhance::Release() {
    programs_.reset();
    GLEffectBase::Release();
}

void EffectLowlightEnhance::UpdateParams() {
    if (engine == nullptr) return;
    VEValue value;
    // Asked separately because options_.enable is false both when the key is absent and when it is
    // set to false; an absent key must leave the enabled state alone.
    const bool enableGiven = getEffectParam(value, keys::lowlight::kGroup, keys::lowlight::kEnable);
    readGroup(*engine, keys::lowlight::kGroup, options_);
    if (enableGiven) SetEnable(options_.enable);
}

std::vector<OptionKeyInfo> EffectLowlightEnhance::optionKeys(std::string_view group) {
    if (group == keys::lowlight::kGroup) return describeOptions<LowlightEnhanceOption>();
    return {};
}

int EffectLowlightEnhance::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!inputTexture) return kVeBadArgument;
    if (!enabled) return kVeNotReady;
    if (!options_.adaptive && options_.mode == 0) {
        VE_LOGE("EffectLowlightEnhance::Draw ERR_SKIP");
        return kEffectSkipped;
    }
    if (!programs_.ready()) return kVeFailed;
    if (frame) {
        if (const auto stats = std::dynamic_pointer_cast<MetaDataFrameStats>(frame->GetAttachment(kMetaFrameStats))) {
            logMean_ = stats->logMean;
        }
    }
    // Negative means nothing was measured yet, which is an error; a measured value under the limit
    // is only a skip. So -1 fails, 0.005 skips and 0.02 draws.
    if (logMean_ < 0.0f) {
        VE_LOGE("yLogMean = %4f \n", static_cast<double>(logMean_));
        return kVeBadArgument;
    }
    if (logMean_ < kMinLogMean) return kEffectSkipped;

    // The neighbours are one texel of the input apart, whatever the output size.
    const auto* input = dynamic_cast<const GLTexture*>(inputTexture.get());
    // The output size stands in when the input is not a GLTexture or has no known width. An input
    // 1280 wide gives a horizontal offset of 1/1280.
    const int inputWidth = input != nullptr && input->width > 0 ? input->width : outputFBO->width;
    const int inputHeight = input != nullptr && input->height > 0 ? input->height : outputFBO->height;
    GPULowlightEnhanceProgram& program =
        programs_.pick(NineTapProgram::tapsOnTexelCentres(1.0f, inputTexture.get(), *outputFBO));
    program.setTexelOffset(1.0f / static_cast<float>(inputWidth), 1.0f / static_cast<float>(inputHeight));
    program.setTexelStep(1);
    program.setLogMean(logMean_);
    drawPass(program, *outputFBO, {{GPULowlightEnhanceProgram::kSourceSampler, inputTexture.get()}});
    return kVeOk;
}

}  // namespace qel::video
