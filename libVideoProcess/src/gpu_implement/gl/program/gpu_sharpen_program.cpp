/*
 * Builds the sharpening program and sets its strength, gain and limit uniforms.
 */
#include "gpu_implement/gl/program/gpu_sharpen_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUSharpenProgram::GPUSharpenProgram(bool wholeTexels)
    : NineTapProgram(vp_shader_sharpen_frag_begin, wholeTexels, kOwnUniforms) {}

bool GPUSharpenProgram::acceptsSharpen(float sharpen) {
    // NaN fails both comparisons, so it is refused; 0 and 1 pass even with slight rounding error.
    const double value = sharpen;
    return value > -0.001 && value < 1.001;
}

void GPUSharpenProgram::setSharpen(float sharpen) {
    if (acceptsSharpen(sharpen)) setFloat(kSharpen, sharpen);
}

void GPUSharpenProgram::setKAndThreshold(float k, float threshold) {
    setFloat(kK, k);
    setFloat(kThreshold, threshold);
}

}  // namespace qel::video
