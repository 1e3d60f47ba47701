#pragma once

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// Base of the HDR/SDR programs that read a 512 x 512 conversion table.
class HdrSdrLutProgram : public GLProgram {
public:
    static constexpr const char* kLutTex = "lutTex";
    static constexpr UniformSpec kLutUniform{kLutTex, UniformKind::kSampler};

    using GLProgram::GLProgram;

protected:
    // The deband and texture stages take their quad as "attPosition" / "attUV".
    void uploadAttQuad() { uploadQuad("attPosition", "attUV"); }
};

}  // namespace qel::video
