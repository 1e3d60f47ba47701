#pragma once

#include <memory>
#include <string>

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// Standard orthographic projection, column order.
void orthoMatrix(float left, float right, float bottom, float top, float near, float far, float out[16]);
// out[4i + j] = sum_k a[4i + k] b[4k + j]: for column-ordered matrices out = b a.
void multiplyMatrix4(const float a[16], const float b[16], float out[16]);

// Texture coordinates of the rectangle's four strip vertices on a canvas,
// turned by `rotation` degrees (0, 90, 180, 270; other values count as 0).
void makeupTextureCoords(int canvasWidth, int canvasHeight, const float rect[4], int rotation, float out[8]);

// The fragment source of a component program: shader header, the makeup and
// blend type defines, then the component template.
std::string makeupComponentFragmentSource(int makeupType, int blendType);

// Draws one makeup component over its rectangle: the material is looked up
// through a 3x3 perspective matrix, recoloured, weighted by the blurred region
// mask and blended with the image below. Leaves the target outside the
// rectangle as it is.
class GPUMakeupComponent : public GLProgram {
public:
    static constexpr const char* kBaseTex = "baseTex";
    static constexpr const char* kGenMaskTex = "genMaskTex";
    static constexpr const char* kRegionMaskTex = "regionMaskTex";
    static constexpr const char* kMakeupTex = "makeupTex";

    GPUMakeupComponent(int makeupType, int blendType);
    ~GPUMakeupComponent() override;

    void setBaseTex(const std::shared_ptr<TextureBase>& texture);
    void setGenMaskTex(const std::shared_ptr<TextureBase>& texture);
    // The region mask before the blur: it cuts the eye openings and the open mouth.
    void setRegionMaskTex(const std::shared_ptr<TextureBase>& texture);
    void setMakeupTex(const std::shared_ptr<TextureBase>& texture);
    void setMakeupParams(float r, float g, float b, float a);
    void setReplaceColor(bool replace);
    void setCustomFactor(float factor);
    void setFboSize(int width, int height);
    void setMakeupTexSize(int width, int height);
    void setViewport(float x, float y, float width, float height);
    // Nine numbers, column order: rectangle-relative frame pixels to material pixels.
    void setTransform(const float* m9) override;
    void setModelMatrix(const float m16[16]);
    void setCanvas(int width, int height, int rotation, bool flip);
    void setDrawRect(float x, float y, float width, float height);
    void setVertexAttributes() override;

    const float* projection() const { return projection_; }
    const float* textureCoords() const { return texCoords; }
    const float* positionList() const { return positions; }
    bool verticesDirty() const { return positionsDirty_ || texCoordsDirty_; }

private:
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

    GPUGaussianBlurHighProgram();

    void setTexelOffset(float width, float height);
    void setSrcImageTex(TextureBase* texture);
};

}  // namespace qel::video
