#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/base/volume_table.h"
#include "gpu_implement/gl/effect/effect_gpu_beauty_options.h"
#include "face/warp_math.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"

namespace qel::video {

class IEngineBase;
class GPUBeautySoften1Program;
class GPUBeautySoften2Program;
class GPUBeautyEdgeSoftenProgram;
class GPUBeautyMixAllProgram;
class GPUBeautyColourTableProgram;
class GPUMaskProgram;
class GPUMeanBlurProgram;

// Working sizes of one beauty frame.
struct BeautySizes {
    int blurWidth;
    int blurHeight;
    int maskWidth;
    int maskHeight;
};

// The parts of one beauty frame its retouch is drawn in, when they are less
// than the frame: rectangles x, y, width, height. Elsewhere the frame is copied.
struct BeautyAreas {
    // Output pixels the template's inside, the face mask and their filtering reach.
    std::array<int, 4> face;
    // Output pixels past the template's edges that its edge texels reach (its
    // sampling clamps to them), outside `face`: a weight of a few 1/255 there.
    std::vector<std::array<int, 4>> edges;
    // Blur-size pixels the blur passes draw: `face` with their taps' reach.
    std::array<int, 4> blur;
};

// Skin smoothing, whitening, ruddiness, contrast, sharpening and face-detail
// retouches (eyes, eye pouches, nasolabial folds, teeth). Edge-preserving blur
// passes at reduced size (and, when its degrees change, one colour table) feed
// one full-size mixing pass; with the face path on, a face-region mask drawn
// from the landmarks steers the retouches.
class EffectGPUBeauty : public GLEffectBase {
public:
    EffectGPUBeauty();
    ~EffectGPUBeauty() override;

    int Init() override;
    void Release() override;
    void UpdateParams() override;

    // The keys this effect reads in a group.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    const BeautyOptions& options() const { return options_; }
    // -1..1: the contrast level less 1, or the strength when one is stored.
    float contrast() const { return contrast_; }

    // Blur scale of the engine's performance settings: 0.5 on a low-end device
    // (or without settings), else 0.7.
    static float blurScale(const IEngineBase* engine);
    // Decodes a built-in PNG and uploads it as RGBA8; empty when it is missing,
    // does not decode, or is not width x height, the size the shaders read it at.
    static std::shared_ptr<GLTexture> uploadBuiltIn(std::span<const uint8_t> png, int id, int width, int height);
    // The same for a built-in tiled LUT, as a 3D texture.
    static std::shared_ptr<VolumeTable> uploadBuiltInTable(std::span<const uint8_t> png, int id, int width, int height);
    static BeautySizes sizesFor(int width, int height, float scale);
    // The 3x3 map (column-major, as uploaded) from frame pixels to face-template
    // pixels through contour points 0, 16 and 32 of a face's landmarks; false
    // when they do not reach point 32.
    static bool templateTransform(std::span<const Point2f> face0, std::span<float, 9> out);

    static constexpr int kTemplateWidth = 250;
    static constexpr int kTemplateHeight = 460;
    // Template pixels of contour points 0, 16 and 32.
    static constexpr std::array<float, 3> kMaskAnchorX = {18.0f, 126.0f, 228.0f};
    static constexpr std::array<float, 3> kMaskAnchorY = {202.0f, 364.0f, 208.0f};

    // The output size, copied at the start of every Draw; public for tests.
    int outWidth = 0;
    int outHeight = 0;

    // Framebuffers and programs; public for tests.
    std::shared_ptr<FBOBase> blurFboA;
    std::shared_ptr<FBOBase> blurFboB;
    std::shared_ptr<FBOBase> maskFbo;
    std::shared_ptr<FBOBase> maskBlurFbo;
    std::unique_ptr<GPUMaskProgram> maskProgram;
    std::unique_ptr<GPUBeautyMixAllProgram> mixAll;
    // Off, every frame is drawn whole; public for tests.
    bool limitToFaces = true;
    // Where the last frame was drawn, when less than the frame; public for tests.
    std::optional<BeautyAreas> areas;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    // Template texels with skin (alpha above 0): their box, and along each
    // edge (left, right, top, bottom) the first and last such texel, first >
    // last when none.
    struct TemplateReach {
        std::array<int, 4> box;
        std::array<std::array<int, 2>, 4> edges;
        bool corner;
    };
    void loadResources();
    // Finds where the face template has skin, once its image is loaded.
    void findTemplateReach();
    void drawMask(const BeautySizes& sizes, TextureBase*& maskTexture);
    // Limits the final pass's eye and teeth steps to around this frame's mask
    // mesh, which it hands back; none when the mesh is empty.
    std::optional<std::array<int, 4>> setFaceDetailArea(const BeautySizes& sizes);
    // This frame's areas; none when the retouch may reach the whole frame.
    std::optional<BeautyAreas> faceAreas(const BeautySizes& sizes,
                                         const std::optional<std::array<int, 4>>& detail) const;
    void drawFinalInAreas(const BeautyAreas& drawn, TextureBase* blurred,
                          const std::optional<std::array<int, 4>>& detail);
    // `placed`: the template transform of this frame's first face, if it has one.
    void setFinalValues(TextureBase* blurred, TextureBase* maskTexture, const std::array<float, 9>* placed);
    void placeDefaultTemplate();
    void setTableDegrees();
    // Redraws the one colour table when the final pass's degrees changed.
    void updateColourTable();

    std::unique_ptr<GPUBeautySoften1Program> soften1_;
    std::unique_ptr<GPUBeautySoften2Program> soften2_;
    std::unique_ptr<GPUBeautyEdgeSoftenProgram> edgeSoften_;
    std::unique_ptr<GPUBeautyEdgeSoftenProgram> edgeSoftenVertical_;
    std::unique_ptr<GPUBeautyColourTableProgram> colourTable_;
    std::shared_ptr<FBOBase> colourTableFbo_;
    // The drawn table as a 3D texture, which the final pass reads.
    std::shared_ptr<VolumeTable> colourVolume_;
    // Ruddiness and whitening degrees the table holds; none before it is drawn.
    std::optional<std::array<float, 2>> tableDegrees_;
    std::unique_ptr<GPUMeanBlurProgram> meanBlur_;

    std::shared_ptr<GLTexture> whitenLut_;
    std::shared_ptr<GLTexture> ruddyLut_;
    std::shared_ptr<VolumeTable> contrastMaxLut_;
    std::shared_ptr<VolumeTable> contrastMinLut_;
    std::shared_ptr<VolumeTable> toothLut_;
    std::shared_ptr<GLTexture> faceTemplateMask_;
    // Whether a face's landmarks have placed the template since Init, and where.
    bool templatePlaced_ = false;
    BeautyOptions options_;
    float contrast_ = 0.0f;
    std::array<float, 9> placedTransform_{};
    std::optional<TemplateReach> templateReach_;
    GLuint blitSource_ = 0;  // read framebuffer of the copy outside the areas
};

}  // namespace qel::video
