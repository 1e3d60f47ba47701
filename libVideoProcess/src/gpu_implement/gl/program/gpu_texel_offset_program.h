#pragma once

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// A full-frame program whose taps are spaced by "texelWidthOffset" and
// "texelHeightOffset" (in texture coordinates).
class GPUTexelOffsetProgram : public GLProgram {
public:
    using GLProgram::GLProgram;

    void setTexelOffset(float w, float h);
};

}  // namespace qel::video
