/*
 * Assembles the fragment source for a list of makeup components and feeds the resulting program
 * its textures, per-component uniforms and quad. The constructor writes the list as defines and
 * chained calls in front of a shared template; after that the slot setters address a component by
 * its place in the list. setCanvas and setDrawRect mark the vertices dirty, and
 * setVertexAttributes rebuilds them at draw time, dividing by the canvas size, so setCanvas has to
 * come first. setModelMatrix uses the projection of the last setCanvas and must be called again
 * when that changes.
 */
#include "gpu_implement/gl/program/gpu_makeup_component.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/gl_info.h"

namespace qel::video {
namespace {

// Framebuffer fetch is never offered, so the template always reads the image
// below from baseTex.
const std::string& shaderHeader() {
    // The framebuffer fetch support is asked for once, on the first call, and the text is then
    // reused for later programs.
    static const std::string header = [] {
        std::string text =
            "#version 130\n"
            "#define VARYING_IN in\n"
            "#define TEXTURE_2D texture\n"
            "#define FRAG_COLOR_DECLARATION out vec4 FragColor;\n"
            "#define FRAG_COLOR FragColor\n";
        if (!GLInfo::getFramebufferFetchSupport().supported) text += "#define FBF_NONE 1\n";
        return text;
    }();
    return header;
}

// The template is the shader file after its version line.
std::string_view componentTemplate() {
    // GLSL wants #version ahead of everything else, and shaderHeader already supplies it, so the
    // template's own line is cut. A text without a line break gives an empty template.
    std::string_view text = vp_shader_makeup_component_frag_begin;
    const size_t lineEnd = text.find('\n');
    return lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
}

void appendDefine(std::string& out, std::string_view name, int value) {
    char digits[16];
    // to_chars writes no terminating zero, so result.ptr marks where the digits end; a 32-bit
    // value needs at most 11 characters.
    const auto result = std::to_chars(digits, digits + sizeof(digits), value);
    out.append("#define ").append(name).append(" ").append(digits, result.ptr).append("\n");
}

}  // namespace

// Maps each range to -1..1: with left 0 and right 1280, x = 1280 gives 1280 * 2/1280 - 1 = 1. The
// two bounds of a pair must differ, or the division is by zero.
void orthoMatrix(float left, float right, float bottom, float top, float near, float far, float out[16]) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = 2.f / (right - left);
    out[5] = 2.f / (top - bottom);
    out[10] = 2.f / (near - far);
    out[12] = (left + right) / (left - right);
    out[13] = (bottom + top) / (bottom - top);
    out[14] = (near + far) / (near - far);
    out[15] = 1.f;
}

void multiplyMatrix4(const float a[16], const float b[16], float out[16]) {
    // Collecting in a local array lets out be the same array as a or b.
    float result[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.f;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            result[4 * i + j] = sum;
        }
    }
    std::memcpy(out, result, sizeof(result));
}

// Works out the rectangle's edges as fractions of the canvas, then picks the corner order for the
// turn. For a 200x100 canvas and rect {0, 0, 100, 50} both s and t run from 0 to 0.5; at 90
// degrees the four vertices take (0.5, 0), (0.5, 0.5), (0, 0) and (0, 0.5). Both canvas sizes must
// be nonzero.
void makeupTextureCoords(int canvasWidth, int canvasHeight, const float rect[4], int rotation, float out[8]) {
    const float w = static_cast<float>(canvasWidth);
    const float h = static_cast<float>(canvasHeight);
    const float s0 = rect[0] / w;
    const float s1 = (rect[0] + rect[2]) / w;
    const float t0 = rect[1] / h;
    const float t1 = (rect[1] + rect[3]) / h;
    const float* order;
    const float r0[8] = {s0, t0, s1, t0, s0, t1, s1, t1};
    const float r90[8] = {s1, t0, s1, t1, s0, t0, s0, t1};
    const float r180[8] = {s1, t1, s0, t1, s1, t0, s0, t0};
    const float r270[8] = {s0, t1, s0, t0, s1, t1, s1, t0};
    switch (rotation) {
        case 90:
            order = r90;
            break;
        case 180:
            order = r180;
            break;
        case 270:
            order = r270;
            break;
        default:
            order = r0;
            break;
    }
    std::memcpy(out, order, 8 * sizeof(float));
}

std::string makeupComponentFragmentSource(std::span<const MakeupLayer> layers) {
    std::string source = shaderHeader();
    appendDefine(source, "MU_COUNT", static_cast<int>(layers.size()));
    // The macro has to stay on one line, so the calls are appended without breaks and the newline
    // after the loop ends it. Each call takes the c of the one before, which makes list order the
    // blending order: layers {3, 1} and {5, 2} give component(c, 3, 1, makeupTex0, 0, ...) and
    // then component(c, 5, 2, makeupTex1, 1, ...).
    source.append("#define MU_COMPONENTS");
    for (size_t slot = 0; slot < layers.size(); ++slot) {
        const std::string index = std::to_string(slot);
        source.append(" c = component(c, ")
            .append(std::to_string(layers[slot].type))
            .append(", ")
            .append(std::to_string(layers[slot].blend))
            .append(", makeupTex")
            .append(index)
            .append(", ")
            .append(index)
            .append(", tc, mask, sharp);");
    }
    source.append("\n").append(componentTemplate());
    return source;
}

std::string makeupComponentFragmentSource(int makeupType, int blendType) {
    const MakeupLayer layer{makeupType, blendType};
    return makeupComponentFragmentSource(std::span<const MakeupLayer>(&layer, 1));
}

// An empty or too long list passes an empty fragment source, and layerCount_ then stays 0 because
// no program was built. The temporary source string lives until the base constructor returns, so
// its c_str() holds long enough.
GPUMakeupComponent::GPUMakeupComponent(std::span<const MakeupLayer> layers)
    : GLProgram(vp_shader_makeup_component_vert_begin,
                layers.empty() || layers.size() > kMaxLayers ? "" : makeupComponentFragmentSource(layers).c_str(),
                kUniforms),
      layerCount_(program != 0 ? layers.size() : 0) {
    // The image already in the target has to survive outside the drawn rectangle.
    clearBeforeDraw = false;
    std::memset(positions, 0, sizeof(positions));
    std::memset(texCoords, 0, sizeof(texCoords));
    // This rectangle runs from -1e9 to 1e9 on both axes, so a component is not cut until the
    // caller narrows it.
    for (size_t slot = 0; slot < layerCount_; ++slot) setComponentRect(-1e9f, -1e9f, 2e9f, 2e9f, slot);
}

GPUMakeupComponent::GPUMakeupComponent(int makeupType, int blendType)
    : GPUMakeupComponent(std::vector<MakeupLayer>{{makeupType, blendType}}) {}

GPUMakeupComponent::~GPUMakeupComponent() = default;

void GPUMakeupComponent::setBaseTex(const std::shared_ptr<TextureBase>& texture) { setTexture(kBase, texture.get()); }

void GPUMakeupComponent::setGenMaskTex(const std::shared_ptr<TextureBase>& texture) {
    setTexture(kGenMask, texture.get());
}

void GPUMakeupComponent::setRegionMaskTex(const std::shared_ptr<TextureBase>& texture) {
    setTexture(kRegionMask, texture.get());
}

void GPUMakeupComponent::setMakeupTex(const std::shared_ptr<TextureBase>& texture, size_t slot) {
    // A larger slot would index past the last material sampler in kUniforms.
    if (slot < kMaxLayers) setTexture(kMakeup0 + static_cast<int>(slot), texture.get());
}

void GPUMakeupComponent::setMakeupParams(float r, float g, float b, float a, size_t slot) {
    const float v[4] = {r, g, b, a};
    setElement(kMakeupParams, static_cast<int>(slot), v);
}

void GPUMakeupComponent::setReplaceColor(bool replace, size_t slot) {
    const float v = replace ? 1.f : 0.f;
    setElement(kReplaceColor, static_cast<int>(slot), &v);
}

void GPUMakeupComponent::setCustomFactor(float factor, size_t slot) {
    setElement(kCustomFactor, static_cast<int>(slot), &factor);
}

void GPUMakeupComponent::setFboSize(int width, int height) {
    setVec2(kFboSize, static_cast<float>(width), static_cast<float>(height));
}

void GPUMakeupComponent::setMakeupTexSize(int width, int height, size_t slot) {
    const float v[2] = {static_cast<float>(width), static_cast<float>(height)};
    setElement(kMakeupTexSize, static_cast<int>(slot), v);
}

void GPUMakeupComponent::setViewport(float x, float y, float width, float height, size_t slot) {
    const float v[4] = {x, y, width, height};
    setElement(kViewport, static_cast<int>(slot), v);
}

void GPUMakeupComponent::setComponentRect(float x, float y, float width, float height, size_t slot) {
    const float v[4] = {x, y, width, height};
    setElement(kRect, static_cast<int>(slot), v);
}

// Callers that know only the base class interface reach the first component.
void GPUMakeupComponent::setTransform(const float* m9) { setTransform(m9, 0); }

void GPUMakeupComponent::setTransform(const float* m9, size_t slot) {
    // A null matrix leaves the slot's earlier one in place.
    if (m9 != nullptr) setElement(kTransformMatrix, static_cast<int>(slot), m9);
}

void GPUMakeupComponent::setModelMatrix(const float m16[16]) {
    float mvp[16];
    // With column-ordered matrices this yields projection * model, so a vertex passes through the
    // model matrix first.
    multiplyMatrix4(m16, projection_, mvp);
    setMat4(kMvp, mvp);
}

void GPUMakeupComponent::setCanvas(int width, int height, int rotation, bool flip) {
    // Unchanged values keep the vertices and the projection as they are.
    if (width == canvasWidth_ && height == canvasHeight_ && rotation == rotation_ && flip == flip_) return;
    canvasWidth_ = width;
    canvasHeight_ = height;
    rotation_ = rotation;
    flip_ = flip;
    positionsDirty_ = texCoordsDirty_ = true;
    const float w = static_cast<float>(width);
    // Flip swaps left and right, which mirrors the picture: on a canvas 1280 wide, x = 0 lands at
    // 1 instead of -1. The y axis is not affected, with 0 at -1 and the height at 1.
    orthoMatrix(flip ? w : 0.f, flip ? 0.f : w, 0.f, static_cast<float>(height), -10000.f, 10000.f, projection_);
}

void GPUMakeupComponent::setDrawRect(float x, float y, float width, float height) {
    if (x == rect_[0] && y == rect_[1] && width == rect_[2] && height == rect_[3]) return;
    rect_[0] = x;
    rect_[1] = y;
    rect_[2] = width;
    rect_[3] = height;
    // The texture coordinates are derived from the rectangle too, so both lists go stale together.
    positionsDirty_ = texCoordsDirty_ = true;
}

void GPUMakeupComponent::setVertexAttributes() {
    if (texCoordsDirty_) {
        makeupTextureCoords(canvasWidth_, canvasHeight_, rect_, rotation_, texCoords);
        texCoordsDirty_ = false;
    }
    if (positionsDirty_) {
        const float x0 = rect_[0];
        const float y0 = rect_[1];
        const float x1 = rect_[0] + rect_[2];
        const float y1 = rect_[1] + rect_[3];
        // Same corner order as r0 in makeupTextureCoords, so without rotation each vertex samples
        // the canvas at its own place.
        const float list[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        std::memcpy(positions, list, sizeof(list));
        positionsDirty_ = false;
    }
    // The upload happens on every call, even when neither list was rebuilt.
    uploadQuad("aPosition", "aTextureCoord");
}

GPUGaussianBlurHighProgram::GPUGaussianBlurHighProgram()
    : GLProgram(kSharedVertexShader, vp_shader_gaussian_blur_high_frag_begin, kUniforms) {}

// Sets both offsets at once, so a pass along one axis cannot keep the step of the pass before it.
void GPUGaussianBlurHighProgram::setTexelOffset(float width, float height) {
    setFloat(kTexelWidthOffset, width);
    setFloat(kTexelHeightOffset, height);
}

void GPUGaussianBlurHighProgram::setSrcImageTex(TextureBase* texture) { setTexture(kSrcImage, texture); }

}  // namespace qel::video
