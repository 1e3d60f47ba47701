#pragma once

#include <array>
#include <optional>
#include <span>

#include "gpu_implement/gl/base/program_form.h"
#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

// The final beauty pass: smoothing with sharpening, face-detail retouches,
// contrast, ruddiness and whitening. Uniforms persist between draws; the
// guarded setters drop values outside their range, keeping the previous one.
//
// This program holds every value; `draw` may run a leaner form built from the
// same source, with the values copied over, where that form gives the same
// picture: whole-texel fetches of the input when it has the output's size,
// and without the eye, teeth, pouch and fold, contrast or brightness steps
// when their strengths turn them off.
class GPUBeautyMixAllProgram : public GPUTexelOffsetProgram {
public:
    enum : int {
        kSrcImage = kTexelOffsetUniforms,
        kBlurImage,
        kColourTable,
        kContrastTable,
        kMask,
        kToothTable,
        kSpecMask,
        kTranMatrix,
        kWh,
        kMaskWh,
        kFbEnable,
        kBlurAlpha,
        kSharpen,
        kWhiteDegree,
        kRuddyDegree,
        kContrast,
        kBrightFactor,
        kAutoSharpen,
        kBrightenEye,
        kEyePouch,
        kNasolabialFold,
        kWhitenTeeth,
        kEnableDebugMask,
        kEnableLut,
        kFrequencyRangeValue,
        kFrequencyRangeBlur,
    };
    static constexpr UniformSpec kOwnUniforms[] = {
        {"srcImageTex", UniformKind::kSampler},
        {"blurImageTex", UniformKind::kSampler},
        {"colourTableTex", UniformKind::kSampler},
        {"contrastTex", UniformKind::kSampler},
        {"mask", UniformKind::kSampler},
        {"toothImageTex", UniformKind::kSampler},
        {"specMask", UniformKind::kSampler},
        {"tran_matrix", UniformKind::kMat3},
        {"wh", UniformKind::kVec2},
        {"mask_wh", UniformKind::kVec2},
        {"fb_enable", UniformKind::kFloat},
        {"blurAlpha", UniformKind::kFloat},
        {"sharpen", UniformKind::kFloat},
        {"whiteDegree", UniformKind::kFloat},
        {"ruddyDegree", UniformKind::kFloat},
        {"contrast", UniformKind::kFloat},
        {"bright_factor", UniformKind::kFloat},
        {"auto_sharpen", UniformKind::kFloat},
        {"brighten_eye", UniformKind::kFloat},
        {"eye_pouch", UniformKind::kFloat},
        {"nasolabial_fold", UniformKind::kFloat},
        {"whiten_teeth", UniformKind::kFloat},
        {"enableDebugMask", UniformKind::kFloat},
        {"enableLut", UniformKind::kInt},
        {"frequencyRangeValue", UniformKind::kVec4},
        {"frequencyRangeBlur", UniformKind::kVec4},
    };
    static_assert(std::size(kOwnUniforms) == kFrequencyRangeBlur + 1 - kTexelOffsetUniforms);

    GPUBeautyMixAllProgram();
    ~GPUBeautyMixAllProgram() override;

    struct Textures {
        TextureBase* src = nullptr;
        TextureBase* blur = nullptr;
        TextureBase* contrastMax = nullptr;
        TextureBase* contrastMin = nullptr;
        TextureBase* tooth = nullptr;
        TextureBase* specMask = nullptr;
    };
    // Binds, in this order, each texture that is given; of the two contrast
    // tables only the one the sign of the contrast picks, at the draw.
    void setTextures(const Textures& textures);
    void setMask(TextureBase* texture);
    // The table `GPUBeautyColourTableProgram` drew for the current degrees, as
    // a 3D texture (`VolumeTable`), as are the contrast and teeth tables.
    void setColourTable(TextureBase* texture);
    // m maps a frame pixel (x, y, 1) to a template pixel; uploaded untransposed.
    void setMaskTransform(std::span<const float, 9> m, int w, int h, int maskW, int maskH);

    // Guarded to (-0.001, 1.001).
    void setBlurAlpha(float value);
    void setRuddyDegree(float value);
    void setSharpen(float value);
    void setWhiteDegree(float value);
    // Guarded to (-1.001, 1.001).
    void setContrast(float value);

    void setBrightenEye(float value);
    void setBrightFactor(float value);
    void setEyePouch(float value);
    void setFbEnable(float value);
    void setNasolabialFold(float value);
    void setWhitenTeeth(float value);
    void setAutoSharpen(bool value);
    void setEnableDebugMask(bool value);
    void setEnableLut(int value);
    // The fixed frequency bands of the smoothing strength.
    void setFrequencyRange();

    // The output rectangle in pixels outside which the face mask is known to
    // be empty, so the eye and teeth steps cannot apply there; an empty
    // rectangle means nowhere. Without one they may apply anywhere.
    void setFaceDetailArea(int x, int y, int width, int height);
    void clearFaceDetailArea();
    // The output rectangle every draw is limited to (an empty one: nothing is
    // drawn); without one the draws cover the target.
    void setDrawArea(int x, int y, int width, int height);
    void clearDrawArea();

    void draw() override;

    // The whole-texel form without the steps of `index` (an or of the
    // kWithout bits below), built when first asked; null when it does not build.
    static constexpr size_t kForms = 16;
    ProgramForm* form(size_t index);

private:
    struct Area {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    std::optional<Area> faceDetailArea_;
    std::optional<Area> drawArea_;
    TextureBase* contrastMax_ = nullptr;
    TextureBase* contrastMin_ = nullptr;

    // Whole-texel forms, indexed by the steps they leave out; each built when
    // first drawn.
    static constexpr size_t kWithoutFaceDetail = 1;
    static constexpr size_t kWithoutContrast = 2;
    static constexpr size_t kWithoutBrightness = 4;
    static constexpr size_t kWithoutLifts = 8;
    std::array<std::optional<ProgramForm>, kForms> wholeTexelForms_;

    // The forms' draws inside whatever scissor `draw` set.
    void drawForms();
    // The form for the current values and bindings; null for this program.
    ProgramForm* pickForm(bool& faceDetail, size_t& index);
};

// Draws the final pass's one colour table, ruddiness then whitening at the
// final pass's degrees, into a 512 x 512 target of 64 tiles of 64 x 64: one
// lookup per pixel there in place of two. Redrawn only when a degree changes.
class GPUBeautyColourTableProgram : public GLProgram {
public:
    static constexpr int kSize = 512;
    static constexpr int kSteps = 64;

    // The table is drawn by fragment position: no transform.
    enum : int { kRuddyTable, kWhitenTable, kRuddyDegree, kWhiteDegree };
    static constexpr UniformSpec kUniforms[] = {{"ruddyImageTex", UniformKind::kSampler},
                                                {"whitenImageTex", UniformKind::kSampler},
                                                {"ruddyDegree", UniformKind::kFloat},
                                                {"whiteDegree", UniformKind::kFloat}};

    GPUBeautyColourTableProgram();
    ~GPUBeautyColourTableProgram() override;

    void setTables(TextureBase* ruddy, TextureBase* whiten);
    void setDegrees(float ruddy, float whiten);
};

}  // namespace qel::video
