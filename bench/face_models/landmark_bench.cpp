// The landmark network on one core (ms per run, GFLOP/s, time per layer type)
// and one landmark run with its crop from a 1280 x 720 I420 frame.

#define ZAI_NS tervisk_release_1_2_0_a
// Set before the core headers are included, so whatever they make of it sees this value.
#define ZAI_BUILD 2

#include "bench_support.h"
#include "core/cpu_info.h"
#include "core/layer.h"
#include "core/net.h"
#include "fma_peak.h"
#include "landmark_detector.h"
#include "landmark_model.h"

namespace {

using namespace qel::face;
using namespace face_bench;

// The lambda has one type here, so peakFlops is instantiated once and its static keeps the first
// measurement for later calls.
double peak() {
    return bench_support::peakFlops([] { return tervisk_release_1_2_0_a::hasAvx2Fma(); });
}

void BM_LandmarkNetwork(benchmark::State& state) {
    // Takes the measurement before the net is built; the call in measureNet's arguments then only
    // reads the stored value.
    peak();
    const std::vector<uint8_t> picture = readBytes(kReference + "case0_landmark_input.u8");
    LandmarkNet net = createLandmarkNet(96, 96);
    LandmarkOutputs out;
    // The size test, 96 x 96 x 3 = 27648 bytes, comes before the trial run, so a short or missing
    // picture never reaches the network.
    if (net.net == nullptr || picture.size() != 96u * 96 * 3 || !runLandmarkNet(net, picture.data(), &out)) {
        state.SkipWithError("landmark network unavailable");
        return;
    }
    measureNet(state, *net.net, peak(), [&] { return runLandmarkNet(net, picture.data(), &out); });
    destroyLandmarkNet(&net);
}

void BM_LandmarksWithCrop1280x720(benchmark::State& state) {
    Frame720 frame;
    LandmarkDetector detector;
    FaceRecord face;
    // The box is set by hand, so no face detector runs and its time stays out of the result.
    face.box = {520, 240, 760, 520};
    if (!detector.init() || !detector.detectLandmarks(&frame.image, &face)) {
        state.SkipWithError("landmark detector unavailable");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(detector.detectLandmarks(&frame.image, &face));
}

}  // namespace

BENCHMARK(BM_LandmarkNetwork)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LandmarksWithCrop1280x720)->Unit(benchmark::kMillisecond)->MinTime(1.0);
