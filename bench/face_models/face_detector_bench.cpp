// The face network on one core: ms per run, GFLOP/s beside the one-core FMA
// peak measured in the same run and the time per layer type; a full face
// detection on a 1280 x 720 I420 frame; and the resident memory both nets add
// once built and prepared (weights are borrowed from the library's data).

#define ZAI_NS ZELKA_AI
#define ZAI_BUILD 1

#include "bench_support.h"
#include "core/cpu_info.h"
#include "core/layer.h"
#include "core/net.h"
#include "face_detector.h"
#include "face_model.h"
#include "fma_peak.h"
#include "landmark_model.h"

namespace {

using namespace qel::face;
using namespace face_bench;

double peak() {
    return bench_support::peakFlops([] { return ZELKA_AI::hasAvx2Fma(); });
}

void BM_FaceDetectorNetwork(benchmark::State& state) {
    peak();
    const std::vector<uint8_t> picture = readBytes(kReference + "case0_detector_input.u8");
    FaceNet net = createFaceNet(256, 256);
    if (net.net == nullptr || picture.size() != 256u * 256 * 3 || runFaceNet(net, picture.data()) == nullptr) {
        state.SkipWithError("face network unavailable");
        return;
    }
    measureNet(state, *net.net, peak(), [&] { return runFaceNet(net, picture.data()); });
    destroyFaceNet(&net);
}

void BM_FaceDetection1280x720(benchmark::State& state) {
    Frame720 frame;
    FaceDetector detector;
    std::vector<FaceRecord> faces;
    if (!detector.init(kDefaultFaceScoreThreshold) || !detector.detect(&frame.image, &faces)) {
        state.SkipWithError("detector unavailable");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(detector.detect(&frame.image, &faces));
    state.counters["faces"] = double(faces.size());
}

// What building and preparing both nets adds to the resident set (weights are
// borrowed from the library's data, so mostly activation buffers).
void BM_ResidentMemoryOfBothNets(benchmark::State& state) {
    const std::vector<uint8_t> face = readBytes(kReference + "case0_detector_input.u8");
    const std::vector<uint8_t> crop = readBytes(kReference + "case0_landmark_input.u8");
    long added = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        FaceNet faceNet = createFaceNet(256, 256);
        LandmarkNet landmarkNet = createLandmarkNet(96, 96);
        LandmarkOutputs out;
        benchmark::DoNotOptimize(runFaceNet(faceNet, face.data()));
        benchmark::DoNotOptimize(runLandmarkNet(landmarkNet, crop.data(), &out));
        added = residentKiB() - before;
        destroyFaceNet(&faceNet);
        destroyLandmarkNet(&landmarkNet);
    }
    state.counters["resident KiB"] = double(added);
}

}  // namespace

// Memory first: the process has not touched the nets yet.
BENCHMARK(BM_ResidentMemoryOfBothNets)->Iterations(1);
BENCHMARK(BM_FaceDetectorNetwork)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FaceDetection1280x720)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
