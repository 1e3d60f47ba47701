#include "gpu_implement/gl/program/gpu_beauty_edge_soften_program.h"

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

GPUBeautyEdgeSoftenProgram::GPUBeautyEdgeSoftenProgram(bool wholeTexels)
    : GPUTexelOffsetProgram(kSharedVertexShader, ShaderUtil::withDefines(vp_shader_beauty_edge_soften_frag_begin,
                                                                         {wholeTexels ? kWholeTexelsDefine : nullptr})
                                                     .c_str()) {}

GPUBeautyEdgeSoftenProgram::~GPUBeautyEdgeSoftenProgram() = default;

void GPUBeautyEdgeSoftenProgram::setVarImageTex(TextureBase* texture) { SetUniformTexture(kVarImageTex, texture); }

}  // namespace qel::video
