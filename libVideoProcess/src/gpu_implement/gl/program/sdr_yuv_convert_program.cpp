/*
 * Uploads an I420 frame into three plane textures and draws them through the table; setInputFrame
 * prepares the planes, range and quad that draw then uses.
 */
#include "gpu_implement/gl/program/sdr_yuv_convert_program.h"

#include "embedded/vp_shaders.h"
#include "vistrel/ve_status.h"

namespace qel::video {
namespace {

// Same Y, U, V order as planes_, since both are walked with one index.
constexpr int kSamplers[3] = {SdrYUVConvertProgram::kY, SdrYUVConvertProgram::kU, SdrYUVConvertProgram::kV};

}  // namespace

SdrYUVConvertProgram::SdrYUVConvertProgram()
    : YuvPlanesLutProgram(kSharedVertexShader, vp_shader_sdr_yuv_convert_frag_begin, kOwnUniforms) {
    for (auto& plane : planes_) plane = std::make_unique<GLTexture>();
}

SdrYUVConvertProgram::~SdrYUVConvertProgram() = default;

int SdrYUVConvertProgram::setInputFrame(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!frame) return kVeBadArgument;
    frame->PadRightEdge();
    resize(*frame, planes_.data(), 3);
    setRange(frame->colourRange, {16.0f / 255.0f, 255.0f / 219.0f, 255.0f / 224.0f});
    uploadFrame(*frame, planes_.data(), kSamplers);
    // Ends the quad at the last picture column, so the alignment padding is not drawn.
    setRightColumns(width);
    return kVeOk;
}

void SdrYUVConvertProgram::draw() {
    if (width == 0 || height == 0) return;
    // Bound anew for each draw, because other programs share the texture units.
    for (int plane = 0; plane < 3; ++plane) setTexture(kSamplers[plane], planes_[plane].get());
    GLProgram::draw();
}

}  // namespace qel::video
