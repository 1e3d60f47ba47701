#include "gpu_implement/gl/program/gpu_beauty_mix_all_program.h"

#include "embedded/vp_shaders.h"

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

}  // namespace

GPUBeautyMixAllProgram::GPUBeautyMixAllProgram()
    : GPUTexelOffsetProgram(kSharedVertexShader, vp_shader_beauty_mix_all_frag_begin) {}

GPUBeautyMixAllProgram::~GPUBeautyMixAllProgram() = default;

void GPUBeautyMixAllProgram::setTextures(const Textures& t) {
    SetUniformTexture("srcImageTex", t.src);
    SetUniformTexture("blurImageTex", t.blur);
    SetUniformTexture("whitenImageTex", t.whiten);
    SetUniformTexture("ruddyImageTex", t.ruddy);
    SetUniformTexture("contrastMaxTex", t.contrastMax);
    SetUniformTexture("contrastMinTex", t.contrastMin);
    SetUniformTexture("toothImageTex", t.tooth);
    SetUniformTexture("specMask", t.specMask);
}

void GPUBeautyMixAllProgram::setMask(TextureBase* texture) { SetUniformTexture("mask", texture); }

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

}  // namespace qel::video
