// Builds the landmark network from its compiled-in tables and runs it on a prepared picture,
// giving out pointers to its three outputs without copying them.
#define ZAI_NS tervisk_release_1_2_0_a
#define ZAI_BUILD 2

#include "landmark_model.h"

#include "core/net_builder.h"
#include "model_tables.h"
#include "net_runner.h"

namespace qel::face {

tervisk_release_1_2_0_a::Net* buildLandmarkNet() { return tervisk_release_1_2_0_a::buildNet(faceLandmarkRecords()); }

LandmarkNet createLandmarkNet(uint32_t width, uint32_t height) {
    return makeModelNet(buildLandmarkNet(), width, height);
}

void destroyLandmarkNet(LandmarkNet* net) { destroyModelNet(net); }

bool runLandmarkNet(const LandmarkNet& net, const uint8_t* picture, LandmarkOutputs* outputs) {
    if (net.net == nullptr) return false;
    // Sizes and pointers are matched by position: 106 confidences, 560 coordinates, 3 rotation
    // values. outputs is written only after a successful run.
    const uint32_t counts[] = {kLandmarkConfidenceCount, kLandmarkValueCount, kRotationVectorCount};
    const float* data[3] = {};
    if (!runPictureNet(*net.net, net.width, net.height, picture, counts, data)) return false;
    outputs->confidence = data[0];
    outputs->landmark = data[1];
    outputs->rvec = data[2];
    return true;
}

}  // namespace qel::face
