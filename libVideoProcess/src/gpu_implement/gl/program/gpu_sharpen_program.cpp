#include "gpu_implement/gl/program/gpu_sharpen_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUSharpenProgram::GPUSharpenProgram(bool wholeTexels) : NineTapProgram(vp_shader_sharpen_frag_begin, wholeTexels) {}

bool GPUSharpenProgram::acceptsSharpen(float sharpen) {
    const double value = sharpen;
    return value > -0.001 && value < 1.001;
}

void GPUSharpenProgram::setSharpen(float sharpen) {
    if (acceptsSharpen(sharpen)) setUniform1f("sharpen", sharpen);
}

void GPUSharpenProgram::setKAndThreshold(float k, float threshold) {
    setUniform1f("k", k);
    setUniform1f("threshold", threshold);
}

}  // namespace qel::video
