#pragma once

#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// Standard orthographic projection, column order.
void orthoMatrix(float left, float right, float bottom, float top, float near, float far, float out[16]);
// out[4i + j] = sum_k a[4i + k] b[4k + j]: for column-ordered matrices out = b a.
void multiplyMatrix4(const float a[16], const float b[16], float out[16]);

// Texture coordinates of the rectangle's four strip vertices on a canvas,
// turned by `rotation` degrees (0, 90, 180, 270; other values count as 0).
void makeupTextureCoords(int canvasWidth, int canvasHeight, const float rect[4], int rotation, float out[8]);

// One component of a program: its makeup type and blend mode.
struct MakeupLayer {
    int type;
    int blend;
};

// The fragment source of a component program: shader header, the count and
// the calls of its components in drawing order, then the component template.
std::string makeupComponentFragmentSource(std::span<const MakeupLayer> layers);
std::string makeupComponentFragmentSource(int makeupType, int blendType);

// Draws makeup components, one after the other in one pass, over the
// rectangle set by setDrawRect: each material is looked up through a 3x3
// perspective matrix, recoloured, weighted by the blurred region mask and
// blended with the image below, inside its own rectangle (setComponentRect,
// by default everywhere). Leaves the target outside the drawn rectangle as it is.
// Per-component values take the component's place in the list, 0 by default.
class GPUMakeupComponent : public GLProgram {
public:
    static constexpr const char* kBaseTex = "baseTex";
    static constexpr const char* kGenMaskTex = "genMaskTex";
    static constexpr const char* kRegionMaskTex = "regionMaskTex";
    // The shader's material samplers: the ten eye components, with the three
    // shared textures within the 16 units every context has.
    static constexpr size_t kMaxLayers = 10;

    static constexpr int kLayers = static_cast<int>(kMaxLayers);
    enum : int {
        kMvp,
        kBase,
        kGenMask,
        kRegionMask,
        kFboSize,
        kTransformMatrix,
        kMakeupParams,
        kReplaceColor,
        kCustomFactor,
        kViewport,
        kMakeupTexSize,
        kRect,
        kMakeup0,  // one sampler a component, kMaxLayers of them
    };
    // A program uses the material samplers of its components only, and the
    // region mask for the components it cuts.
    static constexpr UniformSpec kUniforms[] = {
        {"mvp", UniformKind::kMat4},
        {kBaseTex, UniformKind::kSampler},
        {kGenMaskTex, UniformKind::kSampler},
        {kRegionMaskTex, UniformKind::kSampler, 1, kSomeForms},
        {"uFboSize", UniformKind::kVec2},
        {"uTransformMatrix", UniformKind::kMat3, kLayers},
        {"uMakeupParams", UniformKind::kVec4, kLayers},
        {"uReplaceColor", UniformKind::kFloat, kLayers},
        {"uCustomFactor", UniformKind::kFloat, kLayers},
        {"uViewport", UniformKind::kVec4, kLayers},
        {"uMakeupTexSize", UniformKind::kVec2, kLayers},
        {"uRect", UniformKind::kVec4, kLayers},
        {"makeupTex0", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex1", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex2", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex3", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex4", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex5", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex6", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex7", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex8", UniformKind::kSampler, 1, kSomeForms},
        {"makeupTex9", UniformKind::kSampler, 1, kSomeForms},
    };
    static_assert(std::size(kUniforms) == kMakeup0 + kMaxLayers);

    // Up to kMaxLayers components; with more or none the program fails to build.
    explicit GPUMakeupComponent(std::span<const MakeupLayer> layers);
    GPUMakeupComponent(int makeupType, int blendType);
    ~GPUMakeupComponent() override;

    size_t layerCount() const { return layerCount_; }
    void setBaseTex(const std::shared_ptr<TextureBase>& texture);
    void setGenMaskTex(const std::shared_ptr<TextureBase>& texture);
    // The region mask before the blur: it cuts the eye openings and the open mouth.
    void setRegionMaskTex(const std::shared_ptr<TextureBase>& texture);
    void setMakeupTex(const std::shared_ptr<TextureBase>& texture, size_t slot = 0);
    void setMakeupParams(float r, float g, float b, float a, size_t slot = 0);
    void setReplaceColor(bool replace, size_t slot = 0);
    void setCustomFactor(float factor, size_t slot = 0);
    void setFboSize(int width, int height);
    void setMakeupTexSize(int width, int height, size_t slot = 0);
    void setViewport(float x, float y, float width, float height, size_t slot = 0);
    void setComponentRect(float x, float y, float width, float height, size_t slot);
    // Nine numbers, column order: rectangle-relative frame pixels to material pixels.
    void setTransform(const float* m9) override;
    void setTransform(const float* m9, size_t slot);
    void setModelMatrix(const float m16[16]);
    void setCanvas(int width, int height, int rotation, bool flip);
    void setDrawRect(float x, float y, float width, float height);
    void setVertexAttributes() override;

    const float* projection() const { return projection_; }
    const float* textureCoords() const { return texCoords; }
    const float* positionList() const { return positions; }
    bool verticesDirty() const { return positionsDirty_ || texCoordsDirty_; }

private:
    size_t layerCount_ = 0;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
    int rotation_ = 0;
    bool flip_ = false;
    float rect_[4] = {};
    float projection_[16] = {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
    bool positionsDirty_ = false;
    bool texCoordsDirty_ = false;
};

// Nine-tap separable blur along one axis per draw.
class GPUGaussianBlurHighProgram : public GLProgram {
public:
    static constexpr const char* kSrcImageTex = "srcImageTex";
    enum : int { kTransform, kSrcImage, kTexelWidthOffset, kTexelHeightOffset };
    static constexpr UniformSpec kUniforms[] = {kTransformUniform,
                                                {kSrcImageTex, UniformKind::kSampler},
                                                {"texelWidthOffset", UniformKind::kFloat},
                                                {"texelHeightOffset", UniformKind::kFloat}};

    GPUGaussianBlurHighProgram();

    void setTexelOffset(float width, float height);
    void setSrcImageTex(TextureBase* texture);
};

}  // namespace qel::video
