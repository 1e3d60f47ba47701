// Run under xvfb-run -a: the GL context needs a display.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine_base.h"
#include "face/face_landmarks.h"
#include "vistrel/parameter_keys.h"
#include "gl_bench_support.h"
#include "gpu_implement/gl/effect/effect_gpu_beauty.h"
#include "synthetic_face.h"

namespace {

using namespace qel::video;

// One beauty frame at default options, finished each iteration. Argument 2:
// 1 with the face path (mask, retouches and template from one face).
void BM_BeautyFrame(benchmark::State& state) {
    // Comes first because the effect and its target need a current GL context, and is declared
    // outside the inner block so that it outlives them.
    bench::BenchContext context(state);
    if (!context.ok()) return;
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const bool facePath = state.range(2) != 0;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    // 7 * i repeats every 256 bytes, and a row of 5120 or 7680 bytes is a multiple of that, so all
    // rows would be equal. Adding i / 4096 shifts the pattern down the picture: byte 4096 is 1
    // where byte 0 is 0.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    {
        // Declared before the effect that keeps a pointer to it, so it is destroyed after that
        // effect.
        IEngineBase engine;
        engine.SetParameter(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, VEValue(true));
        engine.SetParameter(keys::engine_option::kGroup, keys::engine_option::kPerformanceMode, VEValue(1));
        engine.SetParameter(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing, VEValue(facePath));
        if (facePath) {
            // The face is laid out for a 320x240 picture: it is scaled to the frame's height and
            // centred across. At 1280x720 the scale is 3 and the shift (1280 - 960) / 2 = 160; at
            // 1920x1080 they are 4.5 and 240.
            const float scale = static_cast<float>(h) / 240.0f;
            const auto face = test::moved(test::syntheticFace(), scale, (w - 320 * scale) / 2, 0);
            // Must be stored before readStoredFaceLandmarks below, which takes the landmarks for
            // the frame from this engine.
            engine.SetParameter(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0],
                                VEValue(test::landmarkText(face)));
            for (const char* key : {keys::face_buffing::kBrightenEye, keys::face_buffing::kEyePouch,
                                    keys::face_buffing::kNasolabialFold, keys::face_buffing::kWhitenTeeth}) {
                engine.SetParameter(keys::face_buffing::kGroup, key, VEValue(0.5f));
            }
        }
        EffectGPUBeauty effect;
        effect.engine = &engine;
        // UpdateParams comes after the pointer and all the parameters are set, so the effect sees
        // the final values.
        effect.UpdateParams();
        bench::EffectFrame target(effect, rgba, w, h);
        target.frame->SetAttachment(kMetaFaceLandmarks, readStoredFaceLandmarks(engine));
        for (auto _ : state) {
            if (target.draw() != 0) {
                state.SkipWithError("beauty draw failed");
                break;
            }
            // Waits until the GPU is done; without it an iteration would time little more than
            // issuing the commands.
            glFinish();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Initialised before main, which registers a plain copy pass at both sizes to set the beauty times
// against.
const bool kCopy720 = bench::registerCopyPass(1280, 720);
const bool kCopy1080 = bench::registerCopyPass(1920, 1080);
BENCHMARK(BM_BeautyFrame)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
