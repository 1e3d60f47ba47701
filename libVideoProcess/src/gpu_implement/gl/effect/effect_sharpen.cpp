#include "gpu_implement/gl/effect/effect_sharpen.h"

#include "engine/effect_ids.h"
#include "foundation/engine_logger.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/effect/effect_registry.h"

namespace qel::video {

VE_DEFINE_EFFECT_FACTORY(EffectSharpen)

EffectSharpen::EffectSharpen() : GLEffectBase(kInnerSharpen, kNodeEffect, false) { Init(); }

EffectSharpen::~EffectSharpen() = default;

int EffectSharpen::Init() {
    // Handed back rather than dropped: the cache deletes its GL objects.
    if (blurFbo_) blurFbo_->unlock();
    blurFbo_.reset();
    sharpenPrograms_.make();
    bilateralPrograms_.make();
    return kVeOk;
}

void EffectSharpen::Release() {
    sharpenPrograms_.reset();
    bilateralPrograms_.reset();
    if (blurFbo_) blurFbo_->unlock();
    blurFbo_.reset();
    GLEffectBase::Release();
}

void EffectSharpen::UpdateParams() {
    SharpenOption read = options_;
    VEValue value;
    const bool enableGiven = getEffectParam(value, keys::sharpen::kGroup, keys::sharpen::kEnable);
    if (engine != nullptr) readGroup(*engine, keys::sharpen::kGroup, read);
    if (enableGiven) SetEnable(read.enable >= 1);
    // The program takes 0..1 only; a level outside would leave its last
    // accepted strength in force unseen, or none before the first frame.
    if (!GPUSharpenProgram::acceptsSharpen(read.sharpenLevel)) {
        VE_LOGW("EffectSharpen, sharpenLevel %f outside 0..1 refused, %f kept", static_cast<double>(read.sharpenLevel),
                static_cast<double>(options_.sharpenLevel));
        read.sharpenLevel = options_.sharpenLevel;
    }
    if (!(read.sharpenScale >= 0.0f)) read.sharpenScale = options_.sharpenScale;
    options_ = read;
    // At level 0, or with every tap on the centre texel, the high-pass is 0 and
    // the passes would only copy the picture: the engine leaves the effect out.
    active = options_.sharpenLevel > 0.0f && options_.sharpenScale > 0.0f;
}

std::vector<OptionKeyInfo> EffectSharpen::optionKeys(std::string_view group) {
    if (group == keys::sharpen::kGroup) return describeOptions<SharpenOption>();
    return {};
}

int EffectSharpen::drawEffect(const std::shared_ptr<I420VideoFrame>& /*frame*/) {
    if (!inputTexture) return kVeNotInitialized;
    if (!enabled) return kVeNotReady;
    if (!sharpenPrograms_.ready() || !bilateralPrograms_.ready()) return kVeFailed;
    const int width = outputFBO->width;
    const int height = outputFBO->height;
    if (width <= 0 || height <= 0) return kVeBadArgument;
    if (!ensureFramebuffer(blurFbo_, width, height)) return kVeFailed;
    const float dx = options_.sharpenScale / static_cast<float>(width);
    const float dy = options_.sharpenScale / static_cast<float>(height);
    const bool onCentres = NineTapProgram::tapsOnTexelCentres(options_.sharpenScale, inputTexture.get(), *outputFBO);
    const int step = onCentres ? static_cast<int>(options_.sharpenScale) : 0;

    GPUBilateralProgram& bilateral = bilateralPrograms_.pick(onCentres);
    bilateral.setTexelOffset(dx, dy);
    bilateral.setTexelStep(step);
    bilateral.setDistanceNormalizationFactor(kDistanceNormalization);
    drawPass(bilateral, *blurFbo_, {{GPUBilateralProgram::kSourceSampler, inputTexture.get()}});

    // Both forms see every level, so both keep the last one their guard took.
    sharpenPrograms_.filtering->setSharpen(options_.sharpenLevel);
    sharpenPrograms_.wholeTexels->setSharpen(options_.sharpenLevel);
    GPUSharpenProgram& sharpen = sharpenPrograms_.pick(onCentres);
    sharpen.setTexelOffset(dx, dy);
    sharpen.setTexelStep(step);
    sharpen.setKAndThreshold(kHighPassGain, kHighPassLimit);
    // The blurred picture takes unit 0, the source unit 1.
    drawPass(sharpen, *outputFBO,
             {{GPUSharpenProgram::kBlurSampler, blurFbo_->colorTexture.get()},
              {GPUSharpenProgram::kSourceSampler, inputTexture.get()}});
    return kVeOk;
}

}  // namespace qel::video
