/*
 * Times four GL colour effects, first one by one and then together inside the whole engine. The
 * single runs share drawEffect: options go into a host engine, the effect reads them, one untimed
 * draw proves that it works, and only then are draws timed. The combined run sends a YUV frame
 * through the engine and uses an observer on an untimed first frame to check that all four effects
 * took part. Both filter runs load the same table file, written to the temporary directory on
 * first use. A copy pass is registered at both picture sizes for comparison.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "detect/meta_data_frame_stats.h"
#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "engine_bench_support.h"
#include "facade/video_process_engine_impl.h"
#include "vistrel/ve_status.h"
#include "frame_desc.h"
#include "gl_bench_support.h"
#include "gpu_implement/gl/effect/effect_color_enhance.h"
#include "gpu_implement/gl/effect/effect_gpu_filter.h"
#include "gpu_implement/gl/effect/effect_lowlight_enhance.h"
#include "gpu_implement/gl/effect/effect_sharpen.h"
#include "vistrel/parameter_keys.h"

namespace {

using namespace qel::video;

// Filter names are relative to the filter root.
const std::string kFilterRoot = std::filesystem::temp_directory_path().string() + "/";
constexpr char kFilterName[] = "colour_bench_33.cube";

// A 33-step ".cube" table that darkens a little, written once per run; returns its name.
std::string cubeFile() {
    // The static makes the first call write the file and later ones return the name. The stream
    // closes as the lambda ends, so the table is complete on disk before anyone gets the name.
    static const std::string name = [] {
        const std::string p = kFilterRoot + kFilterName;
        std::ofstream out(p);
        out << "LUT_3D_SIZE 33\n";
        // Red runs fastest and blue slowest, the order of a .cube file, for 33 * 33 * 33 = 35937
        // lines. Dividing by 33 and not by 32 is what darkens: the last entry is 32 / 33, about
        // 0.970, where an unchanged white would be 1.
        for (int b = 0; b < 33; ++b)
            for (int g = 0; g < 33; ++g)
                for (int r = 0; r < 33; ++r) out << r / 33.0 << ' ' << g / 33.0 << ' ' << b / 33.0 << '\n';
        return std::string(kFilterName);
    }();
    return name;
}

// Red rises from left to right, green from top to bottom, and blue repeats along the diagonals, so
// a colour effect meets many different colours. At width 1280 the last column has red 1279 * 255 /
// 1280 = 254. Alpha is opaque throughout.
std::vector<uint8_t> picture(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / w);
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>((x + y) % 256);
            p[3] = 255;
        }
    return rgba;
}

// One effect drawn from a texture into a framebuffer of that size,
// finished each iteration.
template <typename Effect>
void drawEffect(benchmark::State& state, const std::function<void(IEngineBase&)>& options) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    // Outside the inner block, so the GL context is still there when the effect and its target are
    // destroyed.
    bench::BenchContext context(state);
    if (!context.ok()) return;
    {
        IEngineBase host;
        Effect effect;
        effect.engine = &host;
        // The order matters: the caller's options must be in the host before UpdateParams reads
        // them, and the effect needs its engine pointer by then.
        options(host);
        effect.UpdateParams();
        bench::EffectFrame target(effect, picture(w, h), w, h);
        // No detection runs in this benchmark, so the frame statistics are attached by hand. The
        // same value goes to all four effects, whether they use it or not.
        auto stats = std::make_shared<MetaDataFrameStats>();
        stats->logMean = 0.2f;
        target.frame->SetAttachment(kMetaFrameStats, stats);
        // The first draw stays outside the timing, so work done only once does not count, and a
        // failure here is reported as an error instead of as a very fast effect.
        if (const int first = target.draw(); first != kVeOk) {
            state.SkipWithError(("the effect did not draw: " + std::to_string(first)).c_str());
        } else {
            target.timeDraws(state);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Filter(benchmark::State& state) {
    drawEffect<EffectGPUFilter>(state, [](IEngineBase& host) {
        host.SetParameter(keys::engine::kGroup, keys::engine::kFilterRoot, VEValue(kFilterRoot));
        host.SetParameter(keys::filter_effect::kGroup, keys::filter_effect::kEnable, VEValue(true));
        // Only the file name is passed, as the path is relative to the root set above. The table
        // is written here, before any draw.
        host.SetParameter(keys::filter_effect::kGroup, keys::filter_effect::kPath, VEValue(cubeFile()));
        host.SetParameter(keys::filter_effect::kGroup, keys::filter_effect::kStrength, VEValue(0.8f));
    });
}

void BM_ColorEnhance(benchmark::State& state) {
    drawEffect<EffectColorEnhance>(state, [](IEngineBase& host) {
        host.SetParameter(keys::color_enhance::kGroup, keys::color_enhance::kEnable, VEValue(1));
    });
}

void BM_Lowlight(benchmark::State& state) {
    drawEffect<EffectLowlightEnhance>(state, [](IEngineBase& host) {
        host.SetParameter(keys::lowlight::kGroup, keys::lowlight::kEnable, VEValue(true));
        host.SetParameter(keys::lowlight::kGroup, keys::lowlight::kMode, VEValue(1));
    });
}

void BM_Sharpen(benchmark::State& state) {
    drawEffect<EffectSharpen>(
        state, [](IEngineBase& host) { host.SetParameter(keys::sharpen::kGroup, keys::sharpen::kEnable, VEValue(1)); });
}

// Collects which public effects drew a frame.
class DrawnEffects : public IVideoProcessEngineObserver {
public:
    void onInitialized(int) override {}
    void onLog(int, const char*) override {}
    void onDetectResult(int, int, const std::shared_ptr<IMetaDataInfo>&, int) override {}
    void onEffectProcessed(int result, int publicId, int) override {
        if (result == kVeOk) drawn.insert(publicId);
    }
    void onFrameProcessed(int) override {}
    std::set<int> drawn;
};

// All four through the engine: YUV upload, low-light, colour enhance,
// sharpen, filter, YUV read-back.
void BM_ProcessYUVFrameAllFour(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    auto engine = bench::openEngine(state);
    if (!engine) return;
    engine->setVideoEffects({kPublicLowlight, kPublicColorEnhance, kPublicSharpen, kPublicFilter});
    // Gives {"enable": true, "strength": 0.8, "path": "colour_bench_33.cube"}; the last piece
    // closes the quoted path and the object.
    const std::string filter = std::string(R"({"enable": true, "strength": 0.8, "path": ")") + cubeFile() + "\"}";
    const std::string root = std::string(R"({"filter_root": ")") + kFilterRoot + "\"}";
    engine->setParameter("engine_param", root.c_str());
    engine->setParameter("lowlight_enhance_option", R"({"enable": 1, "mode": 1})");
    engine->setParameter("color_enhance_option", R"({"enable": 1})");
    engine->setParameter("sharpen_option", R"({"enable": 1})");
    engine->setParameter("filter_effect_option", filter.c_str());

    const size_t ySize = static_cast<size_t>(w) * h;
    // One full-size luma plane and two quarter-size chroma planes: at 1280x720 that is 921600 +
    // 460800 = 1382400 bytes.
    std::vector<uint8_t> frame(ySize * 3 / 2);
    // A dark ramp across each row, from 20 up to 20 + 1279 * 60 / 1280 = 79 at width 1280, which
    // leaves the low-light effect something to brighten.
    for (size_t i = 0; i < ySize; ++i) frame[i] = static_cast<uint8_t>(20 + (i % w) * 60 / w);
    // One value for all chroma bytes, close to the neutral 128, so the colour is the same over the
    // whole picture.
    std::memset(frame.data() + ySize, 120, ySize / 2);
    VideoFrameDesc desc = test::rawFrameDesc(frame, w, h, 1, {kColourCodeUnset, kColourCodeUnset, 1, 0});
    DrawnEffects observer;
    engine->setObserver(&observer);
    const int first = engine->processYUVFrame(&desc);
    // Taken off before the timed loop, so the callbacks cost nothing there, and before the early
    // return, so the engine is not left with a pointer to a local object.
    engine->setObserver(nullptr);
    if (first != kVeOk ||
        observer.drawn != std::set<int>{kPublicLowlight, kPublicColorEnhance, kPublicSharpen, kPublicFilter}) {
        state.SkipWithError("not every effect drew");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine->processYUVFrame(&desc));
    bench::reportFps(state);
}

// Registered ahead of the effects, in the order of these definitions, so the copy rows come first
// in the results.
const bool kCopy720 = bench::registerCopyPass(1280, 720);
const bool kCopy1080 = bench::registerCopyPass(1920, 1080);
// Wall time sets the rate and the iteration count, since work on the GPU does not show up as CPU
// time. The CPU column covers the whole process, including threads other than the one running the
// loop.
BENCHMARK(BM_Filter)
    ->Name("Filter")
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ColorEnhance)
    ->Name("ColorEnhance")
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Lowlight)
    ->Name("Lowlight")
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Sharpen)
    ->Name("Sharpen")
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// The same sizes and clocks as the single effects, so this row can be set against their sum; the
// difference includes upload, read-back and the engine's own work.
BENCHMARK(BM_ProcessYUVFrameAllFour)
    ->Name("ProcessYUVFrame/AllFour")
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
