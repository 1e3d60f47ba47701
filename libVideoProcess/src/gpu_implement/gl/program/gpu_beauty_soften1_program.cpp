#include "gpu_implement/gl/program/gpu_beauty_soften1_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUBeautySoften1Program::GPUBeautySoften1Program()
    : GPUTexelOffsetProgram(kSharedVertexShader, vp_shader_beauty_soften_frag_begin) {}

GPUBeautySoften1Program::~GPUBeautySoften1Program() = default;

void GPUBeautySoften1Program::setSrcImageTex(TextureBase* texture) { SetUniformTexture(kSrcImageTex, texture); }

}  // namespace qel::video
