// processYUVFrame and processTextureFrame in the two HDR modes, per 10-bit
// frame, beside the copy pass.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine_bench_support.h"
#include "facade/video_process_engine_impl.h"
#include "frame_desc.h"
#include "gl_bench_support.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/base/gpu_image_context.h"

namespace {

using qel::video::VideoFrameDesc;
using qel::video::VideoProcessEngineImpl;

// Returns null when the engine could not be opened; openEngine has then already marked the
// benchmark as skipped, so callers just return.
std::unique_ptr<VideoProcessEngineImpl> makeEngine(benchmark::State& state, int mode) {
    auto engine = qel::video::bench::openEngine(state);
    if (!engine) return nullptr;
    // The table path goes into the JSON text unescaped, so it must hold no quotes or backslashes.
    const std::string json =
        "{\"mode\": " + std::to_string(mode) + ", \"resPath\": \"" + std::string(VP_HDR_SDR_TABLES) + "\"}";
    engine->setParameter("sdr_hdr_option", json.c_str());
    return engine;
}

size_t tenBitBytes(int w, int h) {
    // Two bytes per sample, with chroma sides rounded up for odd sizes. 1280 x 720 has 921600 luma
    // and 2 x 230400 chroma samples, 2764800 bytes; 3 x 3 has 9 + 2 x 4 = 17 samples, 34 bytes.
    return 2 * (static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2));
}

void runYUV(benchmark::State& state, int mode) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    auto engine = makeEngine(state, mode);
    if (!engine) return;
    // Sized for 10-bit samples in both modes. I420 input fills only half of it, but SDR to HDR
    // writes its larger result over the input and needs the rest.
    std::vector<uint8_t> buffer(tenBitBytes(w, h));
    // A 10-bit ramp for HDR to SDR; for SDR to HDR the same bytes read as I420.
    auto* samples = reinterpret_cast<uint16_t*>(buffer.data());
    // The ramp runs from 64 to 64 + 875 = 939 and starts again, so it stays within 10 bits.
    for (size_t i = 0; i < buffer.size() / 2; ++i) samples[i] = static_cast<uint16_t>(64 + i % 876);
    const bool toSdr = mode == VideoProcessEngineImpl::kHdrToSdr;
    // The format number and the colour block both follow the mode and have to change together.
    VideoFrameDesc desc = qel::video::test::rawFrameDesc(
        buffer, w, h, toSdr ? 9 : 1,
        toSdr ? qel::video::VideoColourBlock{9, 15, 7, 0} : qel::video::VideoColourBlock{1, 1, 1, 0});
    // One untimed frame catches a failure here, since the return values inside the loop are not
    // checked.
    if (engine->processYUVFrame(&desc) != 0) {
        state.SkipWithError("processYUVFrame failed");
        return;
    }
    for (auto _ : state) {
        // SDR to HDR writes over its input; the next frame reads that as I420,
        // which costs the same.
        benchmark::DoNotOptimize(engine->processYUVFrame(&desc));
    }
    qel::video::bench::reportFps(state);
}

void runTexture(benchmark::State& state, int mode) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    auto engine = makeEngine(state, mode);
    if (!engine) return;
    // The context is attached just for the GL calls made directly here, and detached again before
    // the engine is used.
    GPUImageContext::attach();
    auto texture = std::make_shared<qel::video::GLTexture>();
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 % 251);
    // Load takes its pixels from rgba, so the buffer is filled first; its bytes run through 0 to
    // 250.
    texture->Load(rgba.data(), 0, w, h, 0);
    GPUImageContext::detach();
    VideoFrameDesc desc = qel::video::test::textureDesc(texture->id, w, h);
    // Every frame ends with glFinish, so the time is the GPU's too.
    engine->setParameter("force_glfinish", "true");
    uint32_t outId = 0;
    uint64_t outHandle = 0;
    // The trial frame decides whether the loop runs at all. A failure does not return early,
    // because the texture below still has to be deleted.
    if (engine->processTextureFrame(&desc, nullptr, &outId, &outHandle) != 0) {
        state.SkipWithError("processTextureFrame failed");
    } else {
        for (auto _ : state) benchmark::DoNotOptimize(engine->processTextureFrame(&desc, nullptr, &outId, &outHandle));
    }
    // Deleting the texture needs a current context, so it is dropped explicitly between attach and
    // detach. Left to the end of the function, it would be destroyed with the context detached.
    GPUImageContext::attach();
    texture.reset();
    GPUImageContext::detach();
}

// The four wrappers fix the mode; the frame size comes from the Args at their registration.
void BM_HdrToSdrYUVFrame(benchmark::State& state) { runYUV(state, VideoProcessEngineImpl::kHdrToSdr); }
void BM_SdrToHdrYUVFrame(benchmark::State& state) { runYUV(state, VideoProcessEngineImpl::kSdrToHdr); }
void BM_HdrToSdrTexture(benchmark::State& state) { runTexture(state, VideoProcessEngineImpl::kHdrToSdr); }
void BM_SdrToHdrTexture(benchmark::State& state) { runTexture(state, VideoProcessEngineImpl::kSdrToHdr); }

// Initialising these constants registers the copy pass for both frame sizes before main runs,
// ahead of the benchmarks below.
const bool kCopy720 = qel::video::bench::registerCopyPass(1280, 720);
const bool kCopy1080 = qel::video::bench::registerCopyPass(1920, 1080);
BENCHMARK(BM_HdrToSdrYUVFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdrToHdrYUVFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HdrToSdrTexture)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdrToHdrTexture)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
