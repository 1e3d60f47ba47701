#pragma once
// The compiled-in face network on the first runtime build.

#include <cstdint>

namespace ZELKA_AI {
class Net;
}

namespace qel::face {

inline constexpr uint32_t kFaceAnchorCount = 1344;
inline constexpr uint32_t kFaceRowValues = 16;

// The network from the compiled-in tables; null when any row fails to build.
ZELKA_AI::Net* buildFaceModel();

// The face network for a width x height input, and the input size its runs use.
struct FaceNet {
    ZELKA_AI::Net* net = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};
FaceNet createFaceNet(uint32_t width, uint32_t height);
void destroyFaceNet(FaceNet* net);

// kFaceAnchorCount x kFaceRowValues rows of the latest run, owned by the net
// until its next run; null when the run or its output failed.
const float* runFaceNet(const FaceNet& net, const uint8_t* picture);

}  // namespace qel::face
