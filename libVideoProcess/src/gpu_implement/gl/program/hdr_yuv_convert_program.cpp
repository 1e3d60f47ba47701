#include "gpu_implement/gl/program/hdr_yuv_convert_program.h"

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "foundation/ve_status.h"

namespace qel::video {
namespace {

constexpr const char* kSamplers[6] = {"lowYTex", "lowUTex", "lowVTex", "highYTex", "highUTex", "highVTex"};
constexpr int kFullRange = 1;

}  // namespace

HdrYUVConvertProgram::HdrYUVConvertProgram()
    : HdrSdrLutProgram(vp_shader_hdr_yuv_convert_vert_begin, vp_shader_hdr_yuv_convert_frag_begin) {
    for (auto& plane : planes_) plane = std::make_unique<GLTexture>();
}

HdrYUVConvertProgram::~HdrYUVConvertProgram() = default;

int HdrYUVConvertProgram::setInputFrames(const std::shared_ptr<I420VideoFrame>& low,
                                         const std::shared_ptr<I420VideoFrame>& high) {
    if (!low || !high) return kVeBadArgument;
    low->PadRightEdge();
    high->PadRightEdge();
    const int w = low->Width();
    const int h = low->Height();
    const int a = alignTo16(low->Stride(0));
    if (w != width || h != height || a != alignedWidth) {
        for (int i = 0; i < 6; ++i) {
            const bool luma = i % 3 == 0;
            planes_[i]->Load(nullptr, 0, luma ? a : a / 2, luma ? h : (h + 1) / 2, kPixelR8);
        }
        width = w;
        height = h;
        alignedWidth = a;
        glFlush();
    }
    UpdateTextures(*low, *high, GL_RED);
    if (alignedWidth != 0) {
        // The packed target covers 2 x packedWidth() source columns, so the quad
        // spans that many; the extra one of an odd width is the padded repeat.
        const float right = static_cast<float>(2 * packedWidth()) / static_cast<float>(alignedWidth);
        texCoords[2] = right;
        texCoords[6] = right;
    }
    return kVeOk;
}

void HdrYUVConvertProgram::UpdateTextures(const I420VideoFrame& low, const I420VideoFrame& high, GLenum glFormat) {
    if (low.colourRange == kFullRange) {
        rangeOffset = 0.0f;
        rangeScaleY = 1.0f;
        rangeScaleUV = 1.0f;
    } else {
        rangeOffset = 64.0f / 1023.0f;
        rangeScaleY = 1023.0f / 876.0f;
        rangeScaleUV = 1023.0f / 896.0f;
    }
    setUniform1f("rangeOffset", rangeOffset);
    setUniform1f("rangeScaleY", rangeScaleY);
    setUniform1f("rangeScaleUV", rangeScaleUV);

    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    for (int i = 0; i < 6; ++i) {
        const I420VideoFrame& frame = i < 3 ? low : high;
        const int plane = i % 3;
        SetUniformTexture(kSamplers[i], planes_[i].get());
        if (plane == 0) {
            uploader_.upload(alignedWidth, width, height, frame.Stride(0), frame.Buffer(0), glFormat);
        } else {
            uploader_.upload(alignedWidth / 2, cw, ch, frame.Stride(plane), frame.Buffer(plane), glFormat);
        }
    }
    glFlush();
}

void HdrYUVConvertProgram::draw() {
    if (width == 0 || height == 0) return;
    for (int i = 0; i < 6; ++i) SetUniformTexture(kSamplers[i], planes_[i].get());
    // Half a texel of the plane texture, so both samples hit pixel centres
    // whatever the padding.
    setUniform1f("semiPixelWidth", static_cast<float>(0.5 / alignedWidth));
    GLProgram::draw();
    glFlush();
}

}  // namespace qel::video
