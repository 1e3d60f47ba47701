// Run under xvfb-run -a: the GL context needs a display.
#include <cstdint>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>

#include "gl_bench_support.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/program/base_render_program.h"
#include "gpu_implement/gl/program/gpu_beauty_mix_all_program.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"

namespace {

using namespace qel::video;

// One 1920x1080 RGBA frame: upload, one full-frame copy pass, read back.
void BM_UploadDrawReadBack1080p(benchmark::State& state) {
    bench::BenchContext context(state);
    if (!context.ok()) return;
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> out(frame.size());
    {
        GLTexture texture;
        BaseRenderProgram program;
        auto fbo = FBOCache::getInstance()->fetchFBO(kWidth, kHeight, false);
        for (auto _ : state) {
            texture.Load(frame.data(), 0, kWidth, kHeight, 0);
            drawPass(program, *fbo, {{BaseRenderProgram::kTexture, &texture}});
            int w = 0;
            int h = 0;
            fbo->ReadFrame(out.data(), out.size(), &w, &h, 0, 0);
            benchmark::DoNotOptimize(out.data());
        }
        fbo->unlock();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()) * 2);
}
BENCHMARK(BM_UploadDrawReadBack1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The final beauty pass's 13 strengths, changed and uploaded as a frame does:
// set by table index into the program's values, then sent through the
// locations resolved at the build. CPU time only; nothing is drawn.
void BM_SetFinalPassStrengths(benchmark::State& state) {
    bench::BenchContext context(state);
    if (!context.ok()) return;
    using P = GPUBeautyMixAllProgram;
    constexpr int kStrengths[] = {P::kBlurAlpha, P::kSharpen,        P::kWhiteDegree, P::kRuddyDegree,
                                  P::kContrast,  P::kBrightFactor,   P::kAutoSharpen, P::kBrightenEye,
                                  P::kEyePouch,  P::kNasolabialFold, P::kWhitenTeeth, P::kEnableDebugMask,
                                  P::kFbEnable};
    P program;
    float value = 0.25f;
    for (auto _ : state) {
        value = value == 0.25f ? 0.5f : 0.25f;
        for (const int u : kStrengths) program.setFloat(u, value);
        program.applyUniforms();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kStrengths)));
}
BENCHMARK(BM_SetFinalPassStrengths)->Unit(benchmark::kMicrosecond);

// Decoding the 512x512 whitening table from the library's own resources.
void BM_DecodePng512FromMemory(benchmark::State& state) {
    const auto bytes = ModuleResources::find(101);
    if (bytes.empty()) {
        state.SkipWithError("resource 101 missing");
        return;
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (auto _ : state) {
        auto image = ImageUtil::loadPngFromMemory(bytes.data(), size, true);
        benchmark::DoNotOptimize(image.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodePng512FromMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
