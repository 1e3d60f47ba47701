/*
 * Raises saturation in one of two ways. Normally the curve is drawn into a half-float colour
 * table, and each frame only looks its pixels up there; the table is redrawn when UpdateParams
 * sees a changed value and marks it stale. Where the context cannot render to such a table, the
 * curve program runs on every pixel instead. Init builds the programs and tables, and Release
 * drops them, so drawing needs an Init after a Release.
 */
#include "gpu_implement/gl/effect/effect_color_enhance.h"

#include <cstring>

#include "engine/effect_ids.h"
#include "foundation/engine_logger.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/gl_fbo.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"

namespace qel::video {

VE_DEFINE_EFFECT_FACTORY(EffectColorEnhance)

EffectColorEnhance::EffectColorEnhance() : GLEffectBase(kInnerColorEnhance, kNodeEffect, false) {
    // It reads the input texture only, nothing from the frame.
    drawsWithoutFrame = true;
    Init();
}

EffectColorEnhance::~EffectColorEnhance() = default;

// Can run again on a live object: the programs and the colour table are made anew, while a skin
// table already loaded is kept.
int EffectColorEnhance::Init() {
    program_ = std::make_unique<GPUColorEnhanceProgram>();
    // The pass writes every output pixel without blending.
    program_->clearBeforeDraw = false;
    lookup_ = std::make_unique<GPUFilterProgram>(GPUFilterProgram::Table::kLinearLightTiles);
    lookup_->clearBeforeDraw = false;
    ReleaseColourTable();
    InitColourTable();
    LoadSkinTable();
    return kVeOk;
}

// Both members are set only once the framebuffer proves complete. Until then they stay null, which
// is how drawEffect knows to take the per-pixel path.
bool EffectColorEnhance::InitColourTable() {
    constexpr int kWidth = GPUColorEnhanceProgram::kTableWidth;
    constexpr int kHeight = GPUColorEnhanceProgram::kTableHeight;
    auto texture = std::make_shared<GLTexture>();
    texture->bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, kWidth, kHeight, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    texture->unbind(0);
    texture->width = kWidth;
    texture->height = kHeight;
    auto fbo = std::make_shared<GLFBO>();
    fbo->InitWithTexture(texture.get());
    fbo->bindFrameBuffer();
    // Rendering to half floats is not available on every context, so the result is tested instead
    // of assumed.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    fbo->unbindFrameBuffer();
    if (fbo->fbo == 0 || !complete) {
        VE_LOGW("EffectColorEnhance, no float table: the curve is drawn per pixel");
        fbo->unlock();
        return false;
    }
    colourTable_ = std::move(texture);
    colourTableFBO_ = std::move(fbo);
    colourTableStale_ = true;
    return true;
}

void EffectColorEnhance::ReleaseColourTable() {
    if (colourTableFBO_) colourTableFBO_->unlock();
    colourTableFBO_.reset();
    colourTable_.reset();
    // A table made later has no content yet, so it must be drawn before its first lookup.
    colourTableStale_ = true;
}

// An image that is absent, does not decode or has another size leaves skinLut_ null, and drawing
// goes on without it; hasSkinTable tells which case holds.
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

// The GL objects go first, then the base class disables the effect and drops its chain links.
void EffectColorEnhance::Release() {
    program_.reset();
    lookup_.reset();
    ReleaseColourTable();
    skinLut_.reset();
    GLEffectBase::Release();
}

void EffectColorEnhance::UpdateParams() {
    if (engine == nullptr) return;
    VEValue value;
    const bool enableGiven = getEffectParam(value, keys::color_enhance::kGroup, keys::color_enhance::kEnable);
    const ColorEnhanceOption before = options_;
    readGroup(*engine, keys::color_enhance::kGroup, options_);
    // Without the key in the engine the current state is kept, so the option's default of 0 does
    // not switch the effect off.
    if (enableGiven) SetEnable(options_.enable >= 1);
    // Compared bit for bit: a NaN must not remake the table on every frame.
    if (std::memcmp(&before.strength, &options_.strength, sizeof(float)) != 0 ||
        std::memcmp(&before.skinProtect, &options_.skinProtect, sizeof(float)) != 0) {
        colourTableStale_ = true;
    }
}

std::vector<OptionKeyInfo> EffectColorEnhance::optionKeys(std::string_view group) {
    if (group == keys::color_enhance::kGroup) return describeOptions<ColorEnhanceOption>();
    return {};
}

// Needs the framebuffer to exist and the curve values to be set on program_ already; drawEffect
// does both before calling. The table keeps these values until it is marked stale again.
void EffectColorEnhance::DrawColourTable() {
    colourTableFBO_->bindFrameBuffer();
    program_->setTexture(GPUColorEnhanceProgram::kSkin, skinLut_.get());
    program_->drawTable();
    colourTableFBO_->unbindFrameBuffer();
    colourTableStale_ = false;
}

int EffectColorEnhance::drawEffect(const std::shared_ptr<I420VideoFrame>&) {
    if (!inputTexture) return kVeNotInitialized;
    if (!enabled) return kVeNotReady;
    if (!program_ || !lookup_) return kVeFailed;
    // Set ahead of the branch because both paths draw the curve with this program: the fallback on
    // every frame, the table only when stale.
    program_->setColorStep(options_.strength);
    program_->setSuppressCoef(options_.skinProtect);
    program_->setCurveParams(curveThreshold_, curveGamma_, curveScale_);
    program_->setMaxRange(maxRange_);
    if (!colourTableFBO_) {
        // The input goes first so that it takes texture unit 0.
        drawPass(*program_, *outputFBO,
                 {{GPUColorEnhanceProgram::kSourceSampler, inputTexture.get()},
                  {GPUColorEnhanceProgram::kSkinSampler, skinLut_.get()}});
        return kVeOk;
    }
    // Must come before the lookup pass, which reads the table. While the strength and skin
    // protection stay the same, a frame costs the lookup pass alone.
    if (colourTableStale_) DrawColourTable();
    lookup_->setLut(GPUColorEnhanceProgram::kTableWidth, GPUColorEnhanceProgram::kTableHeight,
                    GPUColorEnhanceProgram::kTableSteps, 1.0f);
    drawPass(
        *lookup_, *outputFBO,
        {{GPUFilterProgram::kInputSampler, inputTexture.get()}, {GPUFilterProgram::kLutSampler, colourTable_.get()}});
    return kVeOk;
}

}  // namespace qel::video
