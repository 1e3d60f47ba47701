// Builds the face network from its compiled-in tables, keeps it with the input size that its runs
// use, and returns the 1344 x 16 values of its one output.
#define ZAI_NS ZELKA_AI
#define ZAI_BUILD 1

#include "face_model.h"

#include "core/net_builder.h"
#include "model_tables.h"
#include "net_runner.h"

namespace qel::face {

ZELKA_AI::Net* buildFaceModel() { return ZELKA_AI::buildNet(faceDetectorRecords()); }

FaceNet createFaceNet(uint32_t width, uint32_t height) {
    FaceNet result;
    result.net = buildFaceModel();
    // The size is set only together with a network: a failed build leaves zeros and a null net, on
    // which runFaceNet returns null.
    if (result.net != nullptr) {
        result.width = width;
        result.height = height;
    }
    return result;
}

void destroyFaceNet(FaceNet* net) {
    delete net->net;
    *net = FaceNet{};
}

const float* runFaceNet(const FaceNet& net, const uint8_t* picture) {
    if (net.net == nullptr) return nullptr;
    const uint32_t counts[] = {kFaceAnchorCount * kFaceRowValues};
    const float* rows[1] = {nullptr};
    if (!runPictureNet(*net.net, net.width, net.height, picture, counts, rows)) return nullptr;
    return rows[0];
}

}  // namespace qel::face
