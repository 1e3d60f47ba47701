#include "gpu_implement/gl/program/hdr_yuv_convert_program.h"

#include "embedded/vp_shaders.h"
#include "vistrel/ve_status.h"

namespace qel::video {
namespace {

constexpr int kSamplers[6] = {HdrYUVConvertProgram::kLowY,  HdrYUVConvertProgram::kLowU,  HdrYUVConvertProgram::kLowV,
                              HdrYUVConvertProgram::kHighY, HdrYUVConvertProgram::kHighU, HdrYUVConvertProgram::kHighV};

}  // namespace

HdrYUVConvertProgram::HdrYUVConvertProgram()
    : YuvPlanesLutProgram(vp_shader_hdr_yuv_convert_vert_begin, vp_shader_hdr_yuv_convert_frag_begin, kOwnUniforms) {
    for (auto& plane : planes_) plane = std::make_unique<GLTexture>();
}

HdrYUVConvertProgram::~HdrYUVConvertProgram() = default;

int HdrYUVConvertProgram::setInputFrames(const std::shared_ptr<I420VideoFrame>& low,
                                         const std::shared_ptr<I420VideoFrame>& high) {
    if (!low || !high) return kVeBadArgument;
    low->PadRightEdge();
    high->PadRightEdge();
    resize(*low, planes_.data(), 6);
    setRange(low->colourRange, {64.0f / 1023.0f, 1023.0f / 876.0f, 1023.0f / 896.0f});
    uploadFrame(*low, planes_.data(), kSamplers);
    uploadFrame(*high, planes_.data() + 3, kSamplers + 3);
    // The packed target covers 2 x packedWidth() source columns, so the quad
    // spans that many; the extra one of an odd width is the padded repeat.
    setRightColumns(2 * packedWidth());
    return kVeOk;
}

void HdrYUVConvertProgram::draw() {
    if (width == 0 || height == 0) return;
    for (int i = 0; i < 6; ++i) setTexture(kSamplers[i], planes_[i].get());
    // Half a texel of the plane texture, so both samples hit pixel centres
    // whatever the padding.
    setFloat(kSemiPixelWidth, static_cast<float>(0.5 / alignedWidth));
    GLProgram::draw();
}

}  // namespace qel::video
