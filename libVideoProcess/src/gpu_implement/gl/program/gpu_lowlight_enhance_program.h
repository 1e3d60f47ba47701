#pragma once

#include "gpu_implement/gl/program/nine_tap_program.h"

namespace qel::video {

// Brightens with a log curve scaled by the frame's log-mean brightness and
// sharpens the green detail lightly ("srcImageTex").
class GPULowlightEnhanceProgram : public NineTapProgram {
public:
    static constexpr const char* kSourceSampler = "srcImageTex";
    enum : int { kSource = kNineTapUniforms, kLogMean };
    static constexpr UniformSpec kOwnUniforms[] = {{kSourceSampler, UniformKind::kSampler},
                                                   {"logMean", UniformKind::kFloat}};

    explicit GPULowlightEnhanceProgram(bool wholeTexels);

    // Ignores values that are not above 0, which the curve cannot take.
    void setLogMean(float logMean);
};

}  // namespace qel::video
