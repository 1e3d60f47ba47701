/*
 * Times one synthetic I420 frame through the engine and, for comparison, through a libyuv round
 * trip on the CPU, at 1280x720 and 1920x1080. Both cases start from the same generated pattern and
 * reuse one buffer for all iterations. They are registered during static initialisation, so they
 * are known by the time main runs them.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include "engine_bench_support.h"
#include "frame/i420_size.h"
#include "frame_desc.h"
#include "gl_bench_support.h"

namespace {

using qel::video::VideoFrameDesc;

std::vector<uint8_t> makeFrame(int w, int h) {
    const size_t ySize = static_cast<size_t>(w) * h;
    const size_t cSize = static_cast<size_t>(qel::video::i420ChromaPlaneSize(w, h));
    std::vector<uint8_t> frame(ySize + 2 * cSize);
    // Luma is a diagonal ramp kept within 16 to 215: at x = 150, y = 60 the sum 210 wraps to 10
    // and gives 26.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(16 + (x + y) % 200);
    std::memset(frame.data() + ySize, 110, cSize);
    std::memset(frame.data() + ySize + cSize, 150, cSize);
    return frame;
}

// processYUVFrame with the conversion nodes only (low-light is chosen but never
// switched on, so only YUV-to-texture and the output convertor draw).
void BM_ProcessYUVFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    auto engine = qel::video::bench::openEngine(state);
    if (!engine) return;
    engine->setVideoEffects({104});
    std::vector<uint8_t> frame = makeFrame(w, h);
    VideoFrameDesc desc = qel::video::test::rawFrameDesc(
        frame, w, h, 1, {qel::video::kColourCodeUnset, qel::video::kColourCodeUnset, 1, 0});
    // This untimed call keeps the set-up cost out of the loop, and its result is the one that gets
    // checked.
    if (engine->processYUVFrame(&desc) != 0) {  // builds the chain
        state.SkipWithError("processYUVFrame failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->processYUVFrame(&desc));
    }
    qel::video::bench::reportFps(state);
}

// The same frame to ARGB and back on the CPU with libyuv.
void BM_LibyuvI420ToARGBAndBack(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int cw = qel::video::i420ChromaExtent(w);
    std::vector<uint8_t> frame = makeFrame(w, h);
    std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 4);
    uint8_t* y = frame.data();
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(qel::video::i420ChromaPlaneSize(w, h));
    for (auto _ : state) {
        libyuv::I420ToARGB(y, w, u, cw, v, cw, argb.data(), w * 4, w, h);
        // Writing back into the source planes means each iteration converts the previous one's
        // result, so no refill is timed.
        libyuv::ARGBToI420(argb.data(), w * 4, y, w, u, cw, v, cw, w, h);
        benchmark::ClobberMemory();
    }
    qel::video::bench::reportFps(state);
}

const bool kCopy720 = qel::video::bench::registerCopyPass(1280, 720);
const bool kCopy1080 = qel::video::bench::registerCopyPass(1920, 1080);
// Wall time also counts waiting and work done off the calling thread, which the default CPU time
// would miss; the libyuv case keeps that default.
BENCHMARK(BM_ProcessYUVFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibyuvI420ToARGBAndBack)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
