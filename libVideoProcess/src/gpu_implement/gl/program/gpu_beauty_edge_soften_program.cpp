/*
 * Sets up the edge-softening blur in its sampling forms and computes the weights of the
 * texel-kernel form. That form replaces seven filtered taps at a fractional step with seven
 * whole-texel fetches, so `setFractionalStep` has to fold the taps' weights onto those texels.
 */
#include "gpu_implement/gl/program/gpu_beauty_edge_soften_program.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

GPUBeautyEdgeSoftenProgram::GPUBeautyEdgeSoftenProgram(bool wholeTexels)
    : GPUTexelOffsetProgram(
          ShaderUtil::withDefines(vp_shader_beauty_edge_soften_frag_begin, {wholeTexels ? kWholeTexelsDefine : nullptr})
              .c_str(),
          kOwnUniforms) {}

GPUBeautyEdgeSoftenProgram::GPUBeautyEdgeSoftenProgram(TexelKernel)
    : GPUTexelOffsetProgram(ShaderUtil::withDefines(vp_shader_beauty_edge_soften_frag_begin, {"TEXEL_KERNEL"}).c_str(),
                            kOwnUniforms) {}

GPUBeautyEdgeSoftenProgram::~GPUBeautyEdgeSoftenProgram() = default;

void GPUBeautyEdgeSoftenProgram::setFractionalStep(float texels) {
    // The centre weight and twice the other three sum to 1, so the blur keeps the overall level.
    constexpr double kWeights[4] = {0.216105938, 0.190712824, 0.131074876, 0.070159331};
    // The clamp keeps the taps within three texels of the centre, the reach of the seven-entry
    // kernel.
    const double step = std::clamp(static_cast<double>(texels), 0.0, 1.0);
    std::array<float, 7> kernel{};
    for (int i = -3; i <= 3; ++i) {
        // Tap i filters texels floor(i step) and the one after.
        const double at = i * step;
        // Floor, not truncation, keeps the fraction non-negative left of the centre. With step
        // 0.5, tap -3 lies at -1.5: low is -2, the fraction 0.5, and its weight is split evenly
        // between entries 1 and 2.
        const int low = static_cast<int>(std::floor(at));
        const double fraction = at - low;
        const double weight = kWeights[std::abs(i)];
        kernel[static_cast<size_t>(low + 3)] += static_cast<float>(weight * (1.0 - fraction));
        // At step 1, tap 3 has low 3 and fraction 0; without the test it would write entry 7, past
        // the end.
        if (fraction > 0.0) kernel[static_cast<size_t>(low + 4)] += static_cast<float>(weight * fraction);
    }
    setFloats(kKernelWeights, kernel.data(), static_cast<int>(kernel.size()));
}

void GPUBeautyEdgeSoftenProgram::setVarImageTex(TextureBase* texture) { setTexture(kVarImage, texture); }

}  // namespace qel::video
