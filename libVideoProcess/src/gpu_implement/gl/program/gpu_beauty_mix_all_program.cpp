/*
 * Runs the final beauty pass and draws the colour table it looks up. Setters store values in the
 * main program; `draw` binds the contrast table, then a reduced form is picked from the strengths
 * and the sampling and draws with those values. Where no form can be used, the main program draws
 * itself. Face detail may take two draws, a reduced one over the whole area and a fuller one over
 * the face rectangle. The scissor test limits both, so the order in which it is set and switched
 * off matters.
 */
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

// The margins let exactly 0 and 1 (or -1 and 1) pass the exclusive comparison.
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
    : GPUTexelOffsetProgram(vp_shader_beauty_mix_all_frag_begin, kOwnUniforms) {
    // A 2D and a 3D sampler on one unit fail the draw, and a sampler never
    // given a texture points at unit 0: the 3D tables take the last of the 16
    // units a context has at least, the 2D samplers count on from 4.
    int unit = 15;
    // Gives the colour table unit 15, the contrast table 14 and the teeth table 13. The units are
    // also sent at once, so the samplers are apart even before a table is bound.
    for (const int table : {kColourTable, kContrastTable, kToothTable}) {
        textureUnits.emplace(uniformTable()[table].name, unit);
        setInt(table, unit--);
    }
}

// The index is not checked and must be below kForms. Its bits add up: 5 leaves out face detail (1)
// and brightness (4).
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
    // A form that failed to build stays in its slot, so the build is not tried again at each draw.
    return slot->ready() ? &*slot : nullptr;
}

GPUBeautyMixAllProgram::~GPUBeautyMixAllProgram() = default;

void GPUBeautyMixAllProgram::setFaceDetailArea(int x, int y, int width, int height) {
    // A negative size becomes 0, which means the steps apply nowhere; `clearFaceDetailArea` means
    // the opposite, that they may apply anywhere.
    faceDetailArea_ = Area{x, y, std::max(width, 0), std::max(height, 0)};
}

void GPUBeautyMixAllProgram::clearFaceDetailArea() { faceDetailArea_.reset(); }

void GPUBeautyMixAllProgram::setDrawArea(int x, int y, int width, int height) {
    // `glScissor` rejects negative sizes, so they are stored as an empty area, for which `draw`
    // draws nothing.
    drawArea_ = Area{x, y, std::max(width, 0), std::max(height, 0)};
}

void GPUBeautyMixAllProgram::clearDrawArea() { drawArea_.reset(); }

void GPUBeautyMixAllProgram::draw() {
    // One table lookup where both branches of a sign test would run.
    setTexture(kContrastTable, uniformValue(kContrast) < 0.0f ? contrastMin_ : contrastMax_);
    if (drawArea_ && (drawArea_->width == 0 || drawArea_->height == 0)) return;
    if (drawArea_) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(drawArea_->x, drawArea_->y, drawArea_->width, drawArea_->height);
    }
    drawForms();
    // Switches the test off without restoring an earlier state; a caller with its own scissor must
    // enable it again.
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
    // Source times one plus destination times zero means plain overwriting. With any other blend
    // the face area would be blended twice, so the two-draw path is closed to it.
    const bool opaque = blend.first == GL_ONE && blend.second == GL_ZERO;
    // Here `index` lacks the face-detail bit, and adding it gives the same form without those
    // steps.
    ProgramForm* withoutFaceDetail = faceDetail ? form(index | kWithoutFaceDetail) : nullptr;
    if (!faceDetail || !faceDetailArea_ || !opaque || withoutFaceDetail == nullptr) {
        picked->draw(*this);
        return;
    }
    // The whole frame without the eye and teeth steps, then their area again
    // with them: an opaque redraw of the same values there.
    withoutFaceDetail->draw(*this);
    Area area = *faceDetailArea_;
    // Cuts the face area to the draw area, taking the far edges before the origin moves. Face area
    // (100, 50, 200, 100) in draw area (0, 0, 250, 120) has far edges 250 and 120, which leaves
    // (100, 50, 150, 70).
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
    // With a draw area set, `draw` switches the test off after this returns.
    if (!drawArea_) glDisable(GL_SCISSOR_TEST);
}

ProgramForm* GPUBeautyMixAllProgram::pickForm(bool& faceDetail, size_t& index) {
    // Whole-texel fetches match filtered sampling only when samples fall on texel centres;
    // otherwise the main program has to draw.
    if (program == 0 || !sampledOnTexelCentres(*this, kSrcImage, kTexelWidthOffset, kTexelHeightOffset)) {
        return nullptr;
    }
    // Eye and teeth strengths count only while `fb_enable` is non-zero.
    faceDetail = uniformValue(kFbEnable) != 0.0f &&
                 (uniformValue(kBrightenEye) > kStepOnBelow || uniformValue(kWhitenTeeth) > kStepOnBelow);
    const bool contrastOn = uniformValue(kContrast) != 0.0f;
    const bool brightnessOn = std::fabs(uniformValue(kBrightFactor)) > kBrightnessOnBelow;
    const bool liftsOn = uniformValue(kEyePouch) > kStepOnBelow || uniformValue(kNasolabialFold) > kStepOnBelow;
    // A set bit removes a step. With only face detail on, the index is 2 + 4 + 8 = 14, and its
    // partner without face detail is 15.
    index = (faceDetail ? 0 : kWithoutFaceDetail) | (contrastOn ? 0 : kWithoutContrast) |
            (brightnessOn ? 0 : kWithoutBrightness) | (liftsOn ? 0 : kWithoutLifts);
    return form(index);
}

void GPUBeautyMixAllProgram::setTextures(const Textures& t) {
    setTexture(kSrcImage, t.src);
    setTexture(kBlurImage, t.blur);
    // Kept as plain pointers until a draw picks one, so both textures must outlive the draws that
    // follow.
    contrastMax_ = t.contrastMax;
    contrastMin_ = t.contrastMin;
    setTexture(kToothTable, t.tooth);
    setTexture(kSpecMask, t.specMask);
}

void GPUBeautyMixAllProgram::setMask(TextureBase* texture) { setTexture(kMask, texture); }
void GPUBeautyMixAllProgram::setColourTable(TextureBase* texture) { setTexture(kColourTable, texture); }

// Nine floats are read from the span; both sizes are sent as floats alongside the matrix.
void GPUBeautyMixAllProgram::setMaskTransform(std::span<const float, 9> m, int w, int h, int maskW, int maskH) {
    setMat3(kTranMatrix, m.data());
    setVec2(kWh, static_cast<float>(w), static_cast<float>(h));
    setVec2(kMaskWh, static_cast<float>(maskW), static_cast<float>(maskH));
}

void GPUBeautyMixAllProgram::setBlurAlpha(float value) {
    // An out-of-range value is dropped, not clamped: 1.5 after 0.4 leaves 0.4 in force. The
    // guarded setters below work the same way.
    if (inRange(value, kUnitLow, kUnitHigh)) setFloat(kBlurAlpha, value);
}

void GPUBeautyMixAllProgram::setRuddyDegree(float value) {
    if (inRange(value, kUnitLow, kUnitHigh)) setFloat(kRuddyDegree, value);
}

void GPUBeautyMixAllProgram::setSharpen(float value) {
    if (inRange(value, kUnitLow, kUnitHigh)) setFloat(kSharpen, value);
}

void GPUBeautyMixAllProgram::setWhiteDegree(float value) {
    if (inRange(value, kUnitLow, kUnitHigh)) setFloat(kWhiteDegree, value);
}

void GPUBeautyMixAllProgram::setContrast(float value) {
    if (inRange(value, kSignedLow, kSignedHigh)) setFloat(kContrast, value);
}

// From here on values are stored unchecked; several of these strengths also decide which form
// `pickForm` takes.
void GPUBeautyMixAllProgram::setBrightenEye(float value) { setFloat(kBrightenEye, value); }
void GPUBeautyMixAllProgram::setBrightFactor(float value) { setFloat(kBrightFactor, value); }
void GPUBeautyMixAllProgram::setEyePouch(float value) { setFloat(kEyePouch, value); }
void GPUBeautyMixAllProgram::setFbEnable(float value) { setFloat(kFbEnable, value); }
void GPUBeautyMixAllProgram::setNasolabialFold(float value) { setFloat(kNasolabialFold, value); }
void GPUBeautyMixAllProgram::setWhitenTeeth(float value) { setFloat(kWhitenTeeth, value); }
void GPUBeautyMixAllProgram::setAutoSharpen(bool value) { setFloat(kAutoSharpen, value ? 1.0f : 0.0f); }
void GPUBeautyMixAllProgram::setEnableDebugMask(bool value) { setFloat(kEnableDebugMask, value ? 1.0f : 0.0f); }
void GPUBeautyMixAllProgram::setEnableLut(int value) { setInt(kEnableLut, value); }

void GPUBeautyMixAllProgram::setFrequencyRange() {
    setVec4(kFrequencyRangeValue, 0.2f, 0.5f, 0.9f, 0.9f);
    setVec4(kFrequencyRangeBlur, 1.0f, 0.9f, 0.5f, 0.08f);
}

// Compiles the final pass's own shader source under another define, so the table and the pass that
// reads it come from one source.
GPUBeautyColourTableProgram::GPUBeautyColourTableProgram()
    : GLProgram(kSharedVertexShader,
                ShaderUtil::withDefines(vp_shader_beauty_mix_all_frag_begin, {"BUILD_COLOUR_TABLE"}).c_str(),
                kUniforms) {
    // Without a clear, texels the draw does not cover keep their old contents, so the draw has to
    // cover the whole target.
    clearBeforeDraw = false;
}

GPUBeautyColourTableProgram::~GPUBeautyColourTableProgram() = default;

void GPUBeautyColourTableProgram::setTables(TextureBase* ruddy, TextureBase* whiten) {
    setTexture(kRuddyTable, ruddy);
    setTexture(kWhitenTable, whiten);
}

// Has no range guard, so give it the degrees the final pass accepted, or the table will not match
// them. The table must be drawn again for new degrees to show.
void GPUBeautyColourTableProgram::setDegrees(float ruddy, float whiten) {
    setFloat(kRuddyDegree, ruddy);
    setFloat(kWhiteDegree, whiten);
}

}  // namespace qel::video
