#pragma once

#include "gpu_implement/gl/program/nine_tap_program.h"

namespace qel::video {

// Adds a clamped high-pass of the blurred picture ("blurImageTex") to the
// source ("srcImageTex").
class GPUSharpenProgram : public NineTapProgram {
public:
    static constexpr const char* kBlurSampler = "blurImageTex";
    static constexpr const char* kSourceSampler = "srcImageTex";
    enum : int { kSource = kNineTapUniforms, kBlur, kSharpen, kK, kThreshold };
    static constexpr UniformSpec kOwnUniforms[] = {{kSourceSampler, UniformKind::kSampler},
                                                   {kBlurSampler, UniformKind::kSampler},
                                                   {"sharpen", UniformKind::kFloat},
                                                   {"k", UniformKind::kFloat},
                                                   {"threshold", UniformKind::kFloat}};

    explicit GPUSharpenProgram(bool wholeTexels);

    // Whether setSharpen takes the strength: -0.001..1.001, bounds exclusive.
    static bool acceptsSharpen(float sharpen);
    // Strength; a value outside -0.001..1.001 is dropped and the last one kept.
    void setSharpen(float sharpen);
    // Gain of the high-pass and the largest amount it may add.
    void setKAndThreshold(float k, float threshold);
};

}  // namespace qel::video
