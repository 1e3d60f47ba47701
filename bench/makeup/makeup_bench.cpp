/*
 * Times the makeup effect with its full set of components switched on, at two frame sizes. Styles,
 * strengths and the landmarks of a real face go into the engine first; the effect then reads its
 * parameters, and EffectFrame supplies the input texture and the output framebuffer. One checked
 * draw precedes the timed ones. A copy pass at the same sizes serves as the baseline.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"
#include "gl_bench_support.h"
#include "gpu_implement/gl/effect/effect_makeup.h"
#include "astronaut_photo.h"

namespace {

using namespace qel::video;

// The real test face scaled to the frame height (it fills a 320-pixel frame).
std::string scaledFace(float scale) {
    std::vector<float> values = test::astronautLandmarks();
    // Horizontal and vertical coordinates get the same factor, so the face keeps its proportions.
    for (float& v : values) v *= scale;
    return test::landmarkText(values);
}

// One frame of the effect: mask, blur and fifteen components into a w x h
// framebuffer, finished each iteration; "draws" counts its draw calls.
void BM_MakeupEffect(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    bench::BenchContext context(state);
    if (!context.ok()) return;
    {
        IEngineBase engine;
        EffectMakeup effect;
        effect.engine = &engine;
        engine.SetParameter(keys::makeup::kGroup, keys::makeup::kEnable, VEValue(true));
        engine.SetParameter(keys::engine::kGroup, keys::engine::kMakeupRoot,
                            VEValue(test::sourcePath("samples/makeup")));
        // A component needs both a style and a strength; with full strength for the whole table,
        // the draw list should match it in length.
        for (const MakeupComponentInfo& info : makeupComponents()) {
            engine.SetParameter(keys::makeup::kGroup, std::string(info.styleKey), VEValue(1));
            engine.SetParameter(keys::makeup::kGroup, std::string(info.strengthKey), VEValue(1.f));
        }
        engine.SetParameter(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0],
                            VEValue(scaledFace(static_cast<float>(h) / 240.f)));
        effect.UpdateParams();

        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) % 251);
        bench::EffectFrame target(effect, pixels, w, h);
        // Taken from the engine's store, so the landmarks must have been set before this.
        target.frame->SetAttachment(kMetaFaceLandmarks, readStoredFaceLandmarks(engine));

        // A component left out would make the effect look faster than it is, so a short draw list
        // skips the benchmark.
        if (target.draw() != 0 || effect.lastDrawList().size() != makeupComponents().size()) {
            state.SkipWithError("the effect did not draw every component");
        } else {
            target.timeDraws(state);
            // The count of the last draw alone, not a sum over the iterations.
            state.counters["draws"] = effect.lastPassCount();
        }
    }
    bench::reportFps(state);
}

const bool kCopy720 = bench::registerCopyPass(1280, 720);
const bool kCopy1080 = bench::registerCopyPass(1920, 1080);
BENCHMARK(BM_MakeupEffect)
    ->ArgNames({"w", "h"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
