#include "gpu_implement/gl/program/gpu_beauty_soften1_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUBeautySoften1Program::GPUBeautySoften1Program()
    : GLProgram(kSharedVertexShader, vp_shader_beauty_soften_frag_begin) {}

GPUBeautySoften1Program::~GPUBeautySoften1Program() = default;

void GPUBeautySoften1Program::setSrcImageTex(TextureBase* texture) { SetUniformTexture(kSrcImageTex, texture); }

void GPUBeautySoften1Program::setTexelOffset(float w, float h) {
    setUniform1f("texelWidthOffset", w);
    setUniform1f("texelHeightOffset", h);
}

}  // namespace qel::video
