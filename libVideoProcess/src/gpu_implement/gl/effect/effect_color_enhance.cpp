#include "gpu_implement/gl/effect/effect_color_enhance.h"

#include "engine/effect_ids.h"
#include "foundation/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "util/common/image_util.h"
#include "util/common/module_resources.h"

namespace qel::video {

VE_DEFINE_EFFECT_FACTORY(EffectColorEnhance)

EffectColorEnhance::EffectColorEnhance() : GLEffectBase(kInnerColorEnhance, kNodeEffect, false) { Init(); }

EffectColorEnhance::~EffectColorEnhance() = default;

int EffectColorEnhance::Init() {
    program_ = std::make_unique<GPUColorEnhanceProgram>();
    LoadSkinTable();
    return kVeOk;
}

void EffectColorEnhance::LoadSkinTable() {
    if (skinLut_) return;
    const std::span<const uint8_t> bytes = ModuleResources::find(kSkinTableResource);
    if (bytes.empty()) return;
    const std::shared_ptr<ARGBFrame> image =
        ImageUtil::loadPngFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
    if (!image || image->width != kSkinTableSize || image->height != kSkinTableSize) return;
    auto texture = std::make_shared<GLTexture>();
    texture->Load(image->data.data(), 0, kSkinTableSize, kSkinTableSize, kPixelRGBA8);
    skinLut_ = std::move(texture);
}

void EffectColorEnhance::Release() {
    program_.reset();
    skinLut_.reset();
    GLEffectBase::Release();
}

void EffectColorEnhance::UpdateParams() {
    VEValue value;
    // Only an integer 1 or more switches it on; a boolean or float reads as 0.
    if (getEffectParam(value, kGroup, kKeyEnable)) SetEnable(value.toInt() >= 1);
    if (getEffectParam(value, kGroup, kKeyStrength)) strength_ = value.toFloat();
    if (getEffectParam(value, kGroup, kKeySkinProtect)) skinProtect_ = value.toFloat();
}

int EffectColorEnhance::Draw(const std::shared_ptr<I420VideoFrame>&) {
    if (!outputFBO) return kVeBadArgument;
    if (!inputTexture) return kVeNotInitialized;
    if (!enabled) return kVeNotReady;
    if (!program_) return kVeFailed;
    program_->setColorStep(strength_);
    program_->setSuppressCoef(skinProtect_);
    program_->setCurveParams(curveThreshold_, curveGamma_, curveScale_);
    program_->setMaxRange(maxRange_);
    // The input goes first so that it takes texture unit 0.
    drawPass(*program_, *outputFBO,
             {{GPUColorEnhanceProgram::kSourceSampler, inputTexture.get()},
              {GPUColorEnhanceProgram::kSkinSampler, skinLut_.get()}});
    return kVeOk;
}

}  // namespace qel::video
