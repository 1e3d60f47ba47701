#include "gpu_implement/gl/program/gpu_beauty_mix_all_program.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {
namespace {

// Bounds are exclusive; a NaN fails.
bool inRange(float value, double low, double high) {
    const double v = value;
    return v > low && v < high;
}

constexpr double kUnitLow = -0.001;
constexpr double kUnitHigh = 1.001;
constexpr double kSignedLow = -1.001;
constexpr double kSignedHigh = 1.001;

// The shader turns a step on above 0.01; any value near that keeps the step
// in the form, where the shader's own test decides.
constexpr float kStepOnBelow = 0.0099f;
// The same for the brightness step, on above 0.001 either way.
constexpr float kBrightnessOnBelow = 0.00099f;

}  // namespace

GPUBeautyMixAllProgram::GPUBeautyMixAllProgram()
    : GPUTexelOffsetProgram(kSharedVertexShader, vp_shader_beauty_mix_all_frag_begin) {
    // A 2D and a 3D sampler on one unit fail the draw, and a sampler never
    // given a texture points at unit 0: the 3D tables take the last of the 16
    // units a context has at least, the 2D samplers count on from 4.
    int unit = 15;
    for (const char* table : {"colourTableTex", "contrastTex", "toothImageTex"}) {
        textureUnits.emplace(table, unit);
        setUniform1i(table, unit--);
    }
}

ProgramForm* GPUBeautyMixAllProgram::form(size_t index) {
    std::optional<ProgramForm>& slot = wholeTexelForms_[index];
    if (!slot) {
        auto define = [index](size_t bit, const char* name) { return (index & bit) != 0 ? name : nullptr; };
        const std::string source = ShaderUtil::withDefines(
            vp_shader_beauty_mix_all_frag_begin,
            {kWholeTexelsDefine, define(kWithoutFaceDetail, "WITHOUT_FACE_DETAIL_TAPS"),
             define(kWithoutContrast, "WITHOUT_CONTRAST"), define(kWithoutBrightness, "WITHOUT_BRIGHTNESS"),
             define(kWithoutLifts, "WITHOUT_LIFTS")});
        slot = ProgramForm(*this, kSharedVertexShader, source.c_str());
    }
    return slot->ready() ? &*slot : nullptr;
}

GPUBeautyMixAllProgram::~GPUBeautyMixAllProgram() = default;

void GPUBeautyMixAllProgram::setFaceDetailArea(int x, int y, int width, int height) {
    faceDetailArea_ = Area{x, y, std::max(width, 0), std::max(height, 0)};
}

void GPUBeautyMixAllProgram::clearFaceDetailArea() { faceDetailArea_.reset(); }

void GPUBeautyMixAllProgram::setDrawArea(int x, int y, int width, int height) {
    drawArea_ = Area{x, y, std::max(width, 0), std::max(height, 0)};
}

void GPUBeautyMixAllProgram::clearDrawArea() { drawArea_.reset(); }

void GPUBeautyMixAllProgram::draw() {
    // One table lookup where both branches of a sign test would run.
    SetUniformTexture("contrastTex", uniformValue(*this, "contrast") < 0.0f ? contrastMin_ : contrastMax_);
    if (drawArea_ && (drawArea_->width == 0 || drawArea_->height == 0)) return;
    if (drawArea_) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(drawArea_->x, drawArea_->y, drawArea_->width, drawArea_->height);
    }
    drawForms();
    if (drawArea_) glDisable(GL_SCISSOR_TEST);
}

void GPUBeautyMixAllProgram::drawForms() {
    bool faceDetail = false;
    size_t index = 0;
    ProgramForm* picked = pickForm(faceDetail, index);
    if (picked == nullptr) {
        GLProgram::draw();
        return;
    }
    const bool opaque = blend.first == GL_ONE && blend.second == GL_ZERO;
    ProgramForm* withoutFaceDetail = faceDetail ? form(index | kWithoutFaceDetail) : nullptr;
    if (!faceDetail || !faceDetailArea_ || !opaque || withoutFaceDetail == nullptr) {
        picked->draw(*this);
        return;
    }
    // The whole frame without the eye and teeth steps, then their area again
    // with them: an opaque redraw of the same values there.
    withoutFaceDetail->draw(*this);
    Area area = *faceDetailArea_;
    if (drawArea_) {
        const int x1 = std::min(area.x + area.width, drawArea_->x + drawArea_->width);
        const int y1 = std::min(area.y + area.height, drawArea_->y + drawArea_->height);
        area.x = std::max(area.x, drawArea_->x);
        area.y = std::max(area.y, drawArea_->y);
        area.width = std::max(x1 - area.x, 0);
        area.height = std::max(y1 - area.y, 0);
    }
    if (area.width == 0 || area.height == 0) return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.x, area.y, area.width, area.height);
    picked->draw(*this);
    if (!drawArea_) glDisable(GL_SCISSOR_TEST);
}

ProgramForm* GPUBeautyMixAllProgram::pickForm(bool& faceDetail, size_t& index) {
    if (program == 0 || !sampledOnTexelCentres(*this, "srcImageTex", "texelWidthOffset", "texelHeightOffset")) {
        return nullptr;
    }
    faceDetail = uniformValue(*this, "fb_enable") != 0.0f && (uniformValue(*this, "brighten_eye") > kStepOnBelow ||
                                                              uniformValue(*this, "whiten_teeth") > kStepOnBelow);
    const bool contrastOn = uniformValue(*this, "contrast") != 0.0f;
    const bool brightnessOn = std::fabs(uniformValue(*this, "bright_factor")) > kBrightnessOnBelow;
    const bool liftsOn =
        uniformValue(*this, "eye_pouch") > kStepOnBelow || uniformValue(*this, "nasolabial_fold") > kStepOnBelow;
    index = (faceDetail ? 0 : kWithoutFaceDetail) | (contrastOn ? 0 : kWithoutContrast) |
            (brightnessOn ? 0 : kWithoutBrightness) | (liftsOn ? 0 : kWithoutLifts);
    return form(index);
}

void GPUBeautyMixAllProgram::setTextures(const Textures& t) {
    SetUniformTexture("srcImageTex", t.src);
    SetUniformTexture("blurImageTex", t.blur);
    contrastMax_ = t.contrastMax;
    contrastMin_ = t.contrastMin;
    SetUniformTexture("toothImageTex", t.tooth);
    SetUniformTexture("specMask", t.specMask);
}

void GPUBeautyMixAllProgram::setMask(TextureBase* texture) { SetUniformTexture("mask", texture); }
void GPUBeautyMixAllProgram::setColourTable(TextureBase* texture) { SetUniformTexture("colourTableTex", texture); }

void GPUBeautyMixAllProgram::setMaskTransform(std::span<const float, 9> m, int w, int h, int maskW, int maskH) {
    setUniformMatrix3fv("tran_matrix", m.data(), false);
    setUniform2f("wh", static_cast<float>(w), static_cast<float>(h));
    setUniform2f("mask_wh", static_cast<float>(maskW), static_cast<float>(maskH));
}

void GPUBeautyMixAllProgram::setBlurAlpha(float value) {
    if (inRange(value, kUnitLow, kUnitHigh)) setUniform1f("blurAlpha", value);
}

void GPUBeautyMixAllProgram::setRuddyDegree(float value) {
    if (inRange(value, kUnitLow, kUnitHigh)) setUniform1f("ruddyDegree", value);
}

void GPUBeautyMixAllProgram::setSharpen(float value) {
    if (inRange(value, kUnitLow, kUnitHigh)) setUniform1f("sharpen", value);
}

void GPUBeautyMixAllProgram::setWhiteDegree(float value) {
    if (inRange(value, kUnitLow, kUnitHigh)) setUniform1f("whiteDegree", value);
}

void GPUBeautyMixAllProgram::setContrast(float value) {
    if (inRange(value, kSignedLow, kSignedHigh)) setUniform1f("contrast", value);
}

void GPUBeautyMixAllProgram::setBrightenEye(float value) { setUniform1f("brighten_eye", value); }
void GPUBeautyMixAllProgram::setBrightFactor(float value) { setUniform1f("bright_factor", value); }
void GPUBeautyMixAllProgram::setEyePouch(float value) { setUniform1f("eye_pouch", value); }
void GPUBeautyMixAllProgram::setFbEnable(float value) { setUniform1f("fb_enable", value); }
void GPUBeautyMixAllProgram::setNasolabialFold(float value) { setUniform1f("nasolabial_fold", value); }
void GPUBeautyMixAllProgram::setWhitenTeeth(float value) { setUniform1f("whiten_teeth", value); }
void GPUBeautyMixAllProgram::setAutoSharpen(bool value) { setUniform1f("auto_sharpen", value ? 1.0f : 0.0f); }
void GPUBeautyMixAllProgram::setEnableDebugMask(bool value) { setUniform1f("enableDebugMask", value ? 1.0f : 0.0f); }
void GPUBeautyMixAllProgram::setEnableLut(int value) { setUniform1i("enableLut", value); }

void GPUBeautyMixAllProgram::setFrequencyRange() {
    setUniform4f("frequencyRangeValue", 0.2f, 0.5f, 0.9f, 0.9f);
    setUniform4f("frequencyRangeBlur", 1.0f, 0.9f, 0.5f, 0.08f);
}

GPUBeautyColourTableProgram::GPUBeautyColourTableProgram()
    : GLProgram(kSharedVertexShader,
                ShaderUtil::withDefines(vp_shader_beauty_mix_all_frag_begin, {"BUILD_COLOUR_TABLE"}).c_str()) {
    clearBeforeDraw = false;
}

GPUBeautyColourTableProgram::~GPUBeautyColourTableProgram() = default;

void GPUBeautyColourTableProgram::setTables(TextureBase* ruddy, TextureBase* whiten) {
    SetUniformTexture("ruddyImageTex", ruddy);
    SetUniformTexture("whitenImageTex", whiten);
}

void GPUBeautyColourTableProgram::setDegrees(float ruddy, float whiten) {
    setUniform1f("ruddyDegree", ruddy);
    setUniform1f("whiteDegree", whiten);
}

}  // namespace qel::video
