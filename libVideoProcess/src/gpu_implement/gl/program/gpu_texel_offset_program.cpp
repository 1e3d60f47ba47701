/*
 * Loads the horizontal and vertical tap spacing into their two uniforms.
 */
#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

void GPUTexelOffsetProgram::setTexelOffset(float w, float h) {
    setFloat(kTexelWidthOffset, w);
    setFloat(kTexelHeightOffset, h);
}

}  // namespace qel::video
