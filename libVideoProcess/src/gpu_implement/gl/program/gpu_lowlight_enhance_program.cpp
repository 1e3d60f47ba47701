/*
 * Hooks the low-light shader onto the nine-tap base and feeds it one brightness value.
 */
#include "gpu_implement/gl/program/gpu_lowlight_enhance_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

GPULowlightEnhanceProgram::GPULowlightEnhanceProgram(bool wholeTexels)
    : NineTapProgram(vp_shader_lowlight_enhance_frag_begin, wholeTexels, kOwnUniforms) {}

void GPULowlightEnhanceProgram::setLogMean(float logMean) {
    // A NaN also fails this test, so the earlier value stays.
    if (logMean > 0.0f) setFloat(kLogMean, logMean);
}

}  // namespace qel::video
