/*
 * Blurs a texture with taps spaced by a radius in texels, which draw turns into texture
 * coordinates.
 */
#include "gpu_implement/gl/program/gpu_mean_blur_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUMeanBlurProgram::GPUMeanBlurProgram() : GPUTexelOffsetProgram(vp_shader_mean_blur_frag_begin, kOwnUniforms) {}

GPUMeanBlurProgram::~GPUMeanBlurProgram() = default;

void GPUMeanBlurProgram::setSrcImageTex(TextureBase* texture) { setTexture(kSrcImage, texture); }

void GPUMeanBlurProgram::draw() {
    // Also keeps the divisions below from dividing by zero.
    if (width == 0 || height == 0) return;
    // Radius 1.5 at width 300 gives 0.005.
    setTexelOffset(radius / static_cast<float>(width), radius / static_cast<float>(height));
    GLProgram::draw();
}

}  // namespace qel::video
