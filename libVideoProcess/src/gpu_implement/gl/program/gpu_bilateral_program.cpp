#include "gpu_implement/gl/program/gpu_bilateral_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUBilateralProgram::GPUBilateralProgram(bool wholeTexels)
    : NineTapProgram(vp_shader_bilateral_frag_begin, wholeTexels) {}

void GPUBilateralProgram::setDistanceNormalizationFactor(float factor) {
    setUniform1f("distanceNormalizationFactor", factor);
}

}  // namespace qel::video
