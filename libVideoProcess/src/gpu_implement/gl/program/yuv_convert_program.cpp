/*
 * Converts I420 frames to R'G'B' on the GPU. setInputFrame sizes three plane textures and has
 * UpdateTextures choose the colour matrix and upload the pixels. draw then uses either the
 * filtering form or the whole-texel form, depending on the viewport. The calls issue GL commands,
 * so they need a current context.
 */
#include "gpu_implement/gl/program/yuv_convert_program.h"

#include <array>
#include <string>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"
#include "frame/i420_size.h"
#include "util/colour_space.h"

namespace qel::video {
namespace {

// R' = ky Y + kvr V, G' = ky Y + kug U + kvg V, B' = ky Y + kub U.
struct Coefficients {
    float ky, kvr, kug, kvg, kub;
};

constexpr Coefficients k601Full{1.0f, 1.402f, -0.344136f, -0.714136f, 1.772f};
// Limited sets include the range expansion: ky is 255/219 = 1.164384, and kvr is 1.402 x 255/224 =
// 1.596027.
constexpr Coefficients k601Limited{1.164384f, 1.596027f, -0.391762f, -0.812968f, 2.017232f};
constexpr Coefficients k709Full{1.0f, 1.5748f, -0.187324f, -0.468124f, 1.8556f};
constexpr Coefficients k709Limited{1.164384f, 1.792741f, -0.213249f, -0.532909f, 2.112402f};
constexpr Coefficients k2020Full{1.0f, 1.4746f, -0.164553f, -0.571353f, 1.8814f};
constexpr Coefficients k2020Limited{1.164384f, 1.678674f, -0.187326f, -0.650424f, 2.141772f};

constexpr int kTextureR8 = 6;

}  // namespace

YUVConvertProgram::YUVConvertProgram()
    : GLProgram(kSharedVertexShader, vp_shader_yuv_convert_frag_begin, kUniforms), yTex_(std::make_unique<GLTexture>()),
      uTex_(std::make_unique<GLTexture>()), vTex_(std::make_unique<GLTexture>()) {
    const std::string whole = ShaderUtil::withDefines(vp_shader_yuv_convert_frag_begin, {kWholeTexelsDefine});
    wholeTexels_ = ProgramForm(*this, kSharedVertexShader, whole.c_str());
}

YUVConvertProgram::~YUVConvertProgram() = default;

YUVConvertProgram::ColourChoice YUVConvertProgram::chooseColour(int colourMatrix, int colourRange) {
    const ColourSpace space = colourSpaceFor(colourMatrix, colourRange);
    const bool full = space.fullRange;
    // BT.709 stays in use for any standard other than the two tested below.
    Coefficients c = full ? k709Full : k709Limited;
    if (space.standard == ColourStandard::kBt601) c = full ? k601Full : k601Limited;
    if (space.standard == ColourStandard::kBt2020) c = full ? k2020Full : k2020Limited;
    // The matrix is listed by columns, one each for Y, U and V; R' takes nothing from U and B'
    // nothing from V, hence the zeros. The offset moves limited-range black, 16/255, to 0.
    ColourChoice choice{{c.ky, c.ky, c.ky, 0.0f, c.kug, c.kub, c.kvr, c.kvg, 0.0f}, full ? 0.0f : 16.0f / 255.0f};
    return choice;
}

bool YUVConvertProgram::setInputFrame(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!frame) return false;
    frame->PadRightEdge();
    const int w = frame->Width();
    const int h = frame->Height();
    // A stride of 1930 gives 1936. Being a multiple of 16, it also halves exactly for the chroma
    // planes.
    const int a = alignTo16(frame->Stride(0));
    // The aligned width is part of the texture size, so a stride change alone
    // must resize the storage too.
    if (w != width || h != height || a != alignedWidth) {
        const int chromaRows = i420ChromaExtent(h);
        // Loaded without pixels here; UpdateTextures fills the planes below.
        yTex_->Load(nullptr, 0, a, h, kTextureR8);
        uTex_->Load(nullptr, 0, a / 2, chromaRows, kTextureR8);
        vTex_->Load(nullptr, 0, a / 2, chromaRows, kTextureR8);
        texturesReady_ = 1;
        width = w;
        height = h;
        alignedWidth = a;
    }
    // Must follow the resize, as glTexSubImage2D can only write inside storage that already
    // exists.
    UpdateTextures(frame, GL_RED);
    if (a != 0) {
        // Stops sampling at the picture's edge: a width of 1918 in 1920 texels gives about 0.999.
        // An aligned width of 0 would divide by zero.
        const float right = static_cast<float>(w) / static_cast<float>(a);
        texCoords[2] = right;  // (1, 0) corner
        texCoords[6] = right;  // (1, 1) corner
    }
    return true;
}

// Expects plane textures already sized for this frame, as setInputFrame leaves them.
void YUVConvertProgram::UpdateTextures(const std::shared_ptr<I420VideoFrame>& frame, GLenum glFormat) {
    const ColourChoice choice = chooseColour(frame->colourMatrix, frame->colourRange);
    rangeOffset = choice.rangeOffset;
    setMat3(kColorMatrix, choice.matrix);
    setFloat(kRangeOffset, rangeOffset);

    const int w = frame->Width();
    const int h = frame->Height();
    const int a = alignTo16(frame->Stride(0));
    const int cw = i420ChromaExtent(w);
    const int ch = i420ChromaExtent(h);
    // The uploader writes to the bound texture, so each plane is bound just before its own upload.
    setTexture(kY, yTex_.get());
    uploadPlane(a, w, h, frame->Stride(0), frame->Buffer(0), glFormat);
    setTexture(kU, uTex_.get());
    uploadPlane(a / 2, cw, ch, frame->Stride(1), frame->Buffer(1), glFormat);
    setTexture(kV, vTex_.get());
    uploadPlane(a / 2, cw, ch, frame->Stride(2), frame->Buffer(2), glFormat);
}

void YUVConvertProgram::uploadPlane(int alignedW, int w, int h, int stride, const uint8_t* data, GLenum glFormat) {
    uploader_.upload(alignedW, w, h, stride, data, glFormat);
}

void YUVConvertProgram::draw() {
    // Nothing is drawn until a frame has given the textures their storage.
    if (texturesReady_ == 0 || width == 0 || height == 0) return;
    setTexture(kY, yTex_.get());
    setTexture(kU, uTex_.get());
    setTexture(kV, vTex_.get());
    // Pixels on luma texel centres: the frame's size, from the origin.
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    // A scaled or shifted target, such as a 1920 x 1080 frame in a 960 x 540 viewport, needs the
    // filtering form.
    if (wholeTexels_.ready() && viewport == std::array<GLint, 4>{0, 0, width, height}) {
        wholeTexels_.draw(*this);
    } else {
        GLProgram::draw();
    }
}

}  // namespace qel::video
