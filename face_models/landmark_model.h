#pragma once
// The compiled-in landmark network on the second runtime build.

#include <cstdint>

namespace tervisk_release_1_2_0_a {
class Net;
}

namespace qel::face {

inline constexpr uint32_t kLandmarkConfidenceCount = 106;
inline constexpr uint32_t kLandmarkPointCount = 280;
inline constexpr uint32_t kLandmarkValueCount = 2 * kLandmarkPointCount;
inline constexpr uint32_t kRotationVectorCount = 3;

// The network from the compiled-in tables; null when any row fails to build.
tervisk_release_1_2_0_a::Net* buildLandmarkNet();

struct LandmarkNet {
    tervisk_release_1_2_0_a::Net* net = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};
LandmarkNet createLandmarkNet(uint32_t width, uint32_t height);
void destroyLandmarkNet(LandmarkNet* net);

// The three outputs of the latest run, owned by the net until its next run.
struct LandmarkOutputs {
    const float* confidence = nullptr;  // kLandmarkConfidenceCount
    const float* landmark = nullptr;    // kLandmarkValueCount, crop-normalised x, y
    const float* rvec = nullptr;        // kRotationVectorCount
};
// False when the run or an output failed.
bool runLandmarkNet(const LandmarkNet& net, const uint8_t* picture, LandmarkOutputs* outputs);

}  // namespace qel::face
