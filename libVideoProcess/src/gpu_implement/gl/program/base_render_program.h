#pragma once

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// Draws one texture ("basetex", unit 0) unchanged; opaque 1 forces alpha to 1.
class BaseRenderProgram : public GLProgram {
public:
    BaseRenderProgram();

    // The sampler the drawn texture binds to.
    static constexpr const char* kTexture = "basetex";
    enum : int { kTransform, kBaseTexture, kOpaque };
    static constexpr UniformSpec kUniforms[] = {
        kTransformUniform, {kTexture, UniformKind::kSampler}, {"opaque", UniformKind::kFloat}};

    void draw() override;

    float opaque = 0.0f;
};

}  // namespace qel::video
