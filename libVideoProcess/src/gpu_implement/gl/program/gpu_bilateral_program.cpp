/*
 * Runs the nine-tap bilateral blur; a larger factor preserves weaker edges, as 8 cuts neighbours
 * off at colour distance 0.125.
 */
#include "gpu_implement/gl/program/gpu_bilateral_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUBilateralProgram::GPUBilateralProgram(bool wholeTexels)
    : NineTapProgram(vp_shader_bilateral_frag_begin, wholeTexels, kOwnUniforms) {}

void GPUBilateralProgram::setDistanceNormalizationFactor(float factor) {
    setFloat(kDistanceNormalizationFactor, factor);
}

}  // namespace qel::video
