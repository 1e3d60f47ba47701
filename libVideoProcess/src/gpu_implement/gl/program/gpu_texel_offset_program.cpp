#include "gpu_implement/gl/program/gpu_texel_offset_program.h"

namespace qel::video {

void GPUTexelOffsetProgram::setTexelOffset(float w, float h) {
    setUniform1f("texelWidthOffset", w);
    setUniform1f("texelHeightOffset", h);
}

}  // namespace qel::video
