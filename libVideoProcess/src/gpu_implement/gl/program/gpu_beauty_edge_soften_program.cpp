#include "gpu_implement/gl/program/gpu_beauty_edge_soften_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUBeautyEdgeSoftenProgram::GPUBeautyEdgeSoftenProgram()
    : GPUTexelOffsetProgram(kSharedVertexShader, vp_shader_beauty_edge_soften_frag_begin) {}

GPUBeautyEdgeSoftenProgram::~GPUBeautyEdgeSoftenProgram() = default;

void GPUBeautyEdgeSoftenProgram::setVarImageTex(TextureBase* texture) { SetUniformTexture(kVarImageTex, texture); }

}  // namespace qel::video
