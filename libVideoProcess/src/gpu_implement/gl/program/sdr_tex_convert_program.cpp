#include "gpu_implement/gl/program/sdr_tex_convert_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

SdrTexConvertProgram::SdrTexConvertProgram()
    : HdrSdrLutProgram(vp_shader_hdr_sdr_texture_vert_begin, vp_shader_sdr_tex_convert_frag_begin, kUniforms) {}

void SdrTexConvertProgram::setSrcTex(TextureBase* texture) {
    setTexture(kSrc, texture);
    // The texture is converted to limited range first, then expanded again.
    setFloat(kRangeOffset, 16.0f / 255.0f);
    setFloat(kRangeScaleY, 255.0f / 219.0f);
    setFloat(kRangeScaleUV, 255.0f / 224.0f);
}

}  // namespace qel::video
