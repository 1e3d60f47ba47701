#include "gpu_implement/gl/program/sdr_yuv_convert_program.h"

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "foundation/ve_status.h"

namespace qel::video {
namespace {

constexpr const char* kSamplers[3] = {"YTex", "UTex", "VTex"};
constexpr int kFullRange = 1;

}  // namespace

SdrYUVConvertProgram::SdrYUVConvertProgram()
    : HdrSdrLutProgram(kSharedVertexShader, vp_shader_sdr_yuv_convert_frag_begin) {
    for (auto& plane : planes_) plane = std::make_unique<GLTexture>();
}

SdrYUVConvertProgram::~SdrYUVConvertProgram() = default;

int SdrYUVConvertProgram::setInputFrame(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!frame) return kVeBadArgument;
    frame->PadRightEdge();
    const int w = frame->Width();
    const int h = frame->Height();
    const int a = alignTo16(frame->Stride(0));
    if (w != width || h != height || a != alignedWidth) {
        planes_[0]->Load(nullptr, 0, a, h, kPixelR8);
        planes_[1]->Load(nullptr, 0, a / 2, (h + 1) / 2, kPixelR8);
        planes_[2]->Load(nullptr, 0, a / 2, (h + 1) / 2, kPixelR8);
        width = w;
        height = h;
        alignedWidth = a;
        glFlush();
    }
    UpdateTextures(*frame, GL_RED);
    if (alignedWidth != 0) {
        const float right = static_cast<float>(width) / static_cast<float>(alignedWidth);
        texCoords[2] = right;
        texCoords[6] = right;
    }
    return kVeOk;
}

void SdrYUVConvertProgram::UpdateTextures(const I420VideoFrame& frame, GLenum glFormat) {
    if (frame.colourRange == kFullRange) {
        rangeOffset = 0.0f;
        rangeScaleY = 1.0f;
        rangeScaleUV = 1.0f;
    } else {
        rangeOffset = 16.0f / 255.0f;
        rangeScaleY = 255.0f / 219.0f;
        rangeScaleUV = 255.0f / 224.0f;
    }
    setUniform1f("rangeOffset", rangeOffset);
    setUniform1f("rangeScaleY", rangeScaleY);
    setUniform1f("rangeScaleUV", rangeScaleUV);
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    for (int plane = 0; plane < 3; ++plane) {
        SetUniformTexture(kSamplers[plane], planes_[plane].get());
        if (plane == 0) {
            uploader_.upload(alignedWidth, width, height, frame.Stride(0), frame.Buffer(0), glFormat);
        } else {
            uploader_.upload(alignedWidth / 2, cw, ch, frame.Stride(plane), frame.Buffer(plane), glFormat);
        }
    }
    glFlush();
}

void SdrYUVConvertProgram::draw() {
    if (width == 0 || height == 0) return;
    for (int plane = 0; plane < 3; ++plane) SetUniformTexture(kSamplers[plane], planes_[plane].get());
    GLProgram::draw();
    glFlush();
}

}  // namespace qel::video
