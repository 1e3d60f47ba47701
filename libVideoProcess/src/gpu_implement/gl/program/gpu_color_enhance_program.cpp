#include "gpu_implement/gl/program/gpu_color_enhance_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPUColorEnhanceProgram::GPUColorEnhanceProgram() : GLProgram(kSharedVertexShader, vp_shader_color_enhance_frag_begin) {}

void GPUColorEnhanceProgram::setColorStep(float strength) { setUniform1f("colorStep", strength * 100.0f); }

void GPUColorEnhanceProgram::setSuppressCoef(float coefficient) { setUniform1f("suppressCoef", coefficient); }

void GPUColorEnhanceProgram::setCurveParams(float threshold, float gamma, float a) {
    setUniform1f("uniformThreshold", threshold);
    setUniform1f("gamma", gamma);
    setUniform1f("a", a);
}

void GPUColorEnhanceProgram::setMaxRange(float maxRange) { setUniform1f("maxRange", maxRange); }

}  // namespace qel::video
