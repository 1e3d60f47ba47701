/*
 * Binds an HDR texture together with the matrix that turns it into Y'CbCr ahead of the table.
 */
#include "gpu_implement/gl/program/hdr_tex_convert_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {
namespace {

// BT.2020 R'G'B' to Y'CbCr, column by column.
constexpr float kBt2020RgbToYuv[9] = {0.2627f, -0.13963f, 0.5f,          //
                                      0.678f,  -0.36037f, -0.45978575f,  //
                                      0.0593f, 0.5f,      -0.04021427f};

}  // namespace

HdrTexConvertProgram::HdrTexConvertProgram()
    : HdrSdrLutProgram(vp_shader_hdr_sdr_texture_vert_begin, vp_shader_hdr_tex_convert_frag_begin, kUniforms) {}

void HdrTexConvertProgram::setSrcTex(TextureBase* texture) {
    setTexture(kSrc, texture);
    // Column 0 is what R' adds: 0.2627 to Y', -0.13963 to Cb and 0.5 to Cr.
    setMat3(kColorMatrix, kBt2020RgbToYuv);
}

}  // namespace qel::video
