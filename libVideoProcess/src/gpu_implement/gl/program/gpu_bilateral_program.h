#pragma once

#include "gpu_implement/gl/program/nine_tap_program.h"

namespace qel::video {

// Edge-preserving blur over the centre and eight neighbours ("srcImageTex"):
// a neighbour's weight falls with its colour distance from the centre.
class GPUBilateralProgram : public NineTapProgram {
public:
    static constexpr const char* kSourceSampler = "srcImageTex";
    enum : int { kSource = kNineTapUniforms, kDistanceNormalizationFactor };
    static constexpr UniformSpec kOwnUniforms[] = {{kSourceSampler, UniformKind::kSampler},
                                                   {"distanceNormalizationFactor", UniformKind::kFloat}};

    explicit GPUBilateralProgram(bool wholeTexels);

    // A neighbour at colour distance 1 / factor or more gets weight 0.
    void setDistanceNormalizationFactor(float factor);
};

}  // namespace qel::video
