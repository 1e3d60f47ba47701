/*
 * Runs one direction of the softening blur: the base class supplies the texel-step uniforms, and
 * this program appends the image sampler after them.
 */
#include "gpu_implement/gl/program/gpu_beauty_soften1_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUBeautySoften1Program::GPUBeautySoften1Program()
    : GPUTexelOffsetProgram(vp_shader_beauty_soften_frag_begin, kOwnUniforms) {}

GPUBeautySoften1Program::~GPUBeautySoften1Program() = default;

void GPUBeautySoften1Program::setSrcImageTex(TextureBase* texture) { setTexture(kSrcImage, texture); }

}  // namespace qel::video
