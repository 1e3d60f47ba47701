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
    VEValue value;
    // Only an integer 1 or more switches it on; a boolean or float reads as 0.
    if (getEffectParam(value, keys::sharpen::kGroup, keys::sharpen::kEnable)) SetEnable(value.toInt() >= 1);
    if (getEffectParam(value, keys::sharpen::kGroup, keys::sharpen::kSharpenLevel)) {
        const float level = value.toFloat();
        // The program takes 0..1 only; a level outside would leave its last
        // accepted strength in force unseen, or none before the first frame.
        if (GPUSharpenProgram::acceptsSharpen(level)) {
            sharpenLevel_ = level;
        } else {
            VE_LOGW("EffectSharpen, sharpenLevel %f outside 0..1 refused, %f kept", static_cast<double>(level),
                    static_cast<double>(sharpenLevel_));
        }
    }
    if (getEffectParam(value, keys::sharpen::kGroup, keys::sharpen::kSharpenScale) && value.toFloat() >= 0.0f)
        sharpenScale_ = value.toFloat();
    // At level 0, or with every tap on the centre texel, the high-pass is 0 and
    // the passes would only copy the picture: the engine leaves the effect out.
    active = sharpenLevel_ > 0.0f && sharpenScale_ > 0.0f;
}

int EffectSharpen::Draw(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!outputFBO || !frame) return kVeBadArgument;
    if (!inputTexture) return kVeNotInitialized;
    if (!enabled) return kVeNotReady;
    if (!sharpenPrograms_.ready() || !bilateralPrograms_.ready()) return kVeFailed;
    const int width = outputFBO->width;
    const int height = outputFBO->height;
    if (width <= 0 || height <= 0) return kVeBadArgument;
    if (!blurFbo_ || blurFbo_->width != width || blurFbo_->height != height) {
        if (blurFbo_) blurFbo_->unlock();
        blurFbo_ = FBOCache::getInstance()->fetchFBO(width, height, false);
        if (!blurFbo_ || blurFbo_->fbo == 0) {
            blurFbo_.reset();
            return kVeFailed;
        }
    }
    const float dx = sharpenScale_ / static_cast<float>(width);
    const float dy = sharpenScale_ / static_cast<float>(height);
    const bool onCentres = NineTapProgram::tapsOnTexelCentres(sharpenScale_, inputTexture.get(), *outputFBO);
    const int step = onCentres ? static_cast<int>(sharpenScale_) : 0;

    GPUBilateralProgram& bilateral = bilateralPrograms_.pick(onCentres);
    bilateral.setTexelOffset(dx, dy);
    bilateral.setTexelStep(step);
    bilateral.setDistanceNormalizationFactor(kDistanceNormalization);
    drawPass(bilateral, *blurFbo_, {{GPUBilateralProgram::kSourceSampler, inputTexture.get()}});

    // Both forms see every level, so both keep the last one their guard took.
    sharpenPrograms_.filtering->setSharpen(sharpenLevel_);
    sharpenPrograms_.wholeTexels->setSharpen(sharpenLevel_);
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
