#pragma once

#include <iterator>
#include <span>

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// A full-frame program on the shared vertex shader whose taps are spaced by
// "texelWidthOffset" and "texelHeightOffset" (in texture coordinates).
// Derived programs number their own uniforms on from kTexelOffsetUniforms.
class GPUTexelOffsetProgram : public GLProgram {
public:
    enum Uniform : int { kTransform, kTexelWidthOffset, kTexelHeightOffset, kTexelOffsetUniforms };
    // Forms that fetch their input by fragment position leave the transform out.
    static constexpr UniformSpec kUniforms[] = {{kTransformUniform.name, UniformKind::kMat4, 1, kSomeForms},
                                                {"texelWidthOffset", UniformKind::kFloat},
                                                {"texelHeightOffset", UniformKind::kFloat}};
    static_assert(std::size(kUniforms) == kTexelOffsetUniforms);

    // `own` follows the offsets in the table.
    GPUTexelOffsetProgram(const char* fragmentSource, std::span<const UniformSpec> own, bool expectUnused = false)
        : GLProgram(kSharedVertexShader, fragmentSource, joinTables({kUniforms, own}), expectUnused) {}

    void setTexelOffset(float w, float h);
};

}  // namespace qel::video
