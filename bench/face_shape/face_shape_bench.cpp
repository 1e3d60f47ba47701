/*
 * Times face reshaping at three depths: the whole GPU effect, its motion-map passes alone, and the
 * CPU work that turns landmark text into warp entries. The three share faceText and boxFor, which
 * place one or two synthetic faces at a scale taken from the frame height, and use intensity 60
 * for the listed areas. Parameters and landmarks are set before the first draw or timed loop. The
 * two GPU benchmarks need a BenchContext that outlives their GL objects; the CPU one needs none.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"
#include "synthetic_face.h"
#include "gl_bench_support.h"
#include "gpu_implement/gl/effect/effect_gpu_face_shape.h"
#include "face/face_shape_feature.h"
#include "face/face_shape_warp_builder.h"
#include "gpu_implement/gl/program/gpu_face_shape_program.h"
#include "vistrel/i420_video_frame.h"
#include "face_landmark_texts.h"

namespace {

using namespace qel::video;
using test::landmarkText;
using test::syntheticFace106;
using test::moved;

// Faces of a 1280x720 frame side by side, every landmark moving.
std::string faceText(int face, float scale) {
    // Face 1 is face 0 moved right by 175 scaled units: at scale 2.5 (720 lines) that is 437.5
    // pixels.
    return landmarkText(moved(syntheticFace106(), scale, face == 0 ? 0.0f : 1.25f * 140.0f * scale, 0.0f));
}

std::string boxFor(int face, float scale) {
    // The same shift as in faceText, cut to whole pixels so that box and landmarks stay together.
    // At scale 2.5 face 0 gives 200, 50, 600, 525, and face 1 adds 437 to the first and third
    // numbers.
    const int dx = face == 0 ? 0 : static_cast<int>(1.25f * 140.0f * scale);
    return test::boxText(static_cast<int>(80 * scale) + dx, static_cast<int>(20 * scale),
                         static_cast<int>(240 * scale) + dx, static_cast<int>(210 * scale));
}

// One frame of the effect: landmark update, motion-map passes and the remap
// into a w x h framebuffer, finished each iteration. Without faces only the
// cropping copy runs.
void BM_FaceShapeEffect(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int faces = static_cast<int>(state.range(2));
    bench::BenchContext context(state);
    if (!context.ok()) return;
    // The synthetic face is laid out for 288 lines, so 720 gives 2.5 and 1080 gives 3.75.
    const float scale = static_cast<float>(h) / 288.0f;
    {
        // The block destroys the frame, the effect and the engine, in that order, while the
        // context outside it is still held.
        IEngineBase engine;
        EffectGPUFaceShape effect;
        effect.engine = &engine;
        engine.SetParameter(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kEnable, VEValue(true));
        for (const int area : kFaceShapeAreaList) {
            engine.SetParameter(keys::face_shape_area::kGroup, std::to_string(area), VEValue::makePair(area, 60));
        }
        // Landmark texts take slots 0 and 1 and boxes slots 2 and 3, so at most two faces fit: a
        // third text would land on the first box.
        for (int f = 0; f < faces; ++f) {
            engine.SetParameter(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[f], VEValue(faceText(f, scale)));
            engine.SetParameter(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[2 + f], VEValue(boxFor(f, scale)));
        }
        effect.UpdateParams();

        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        // The bytes repeat every 251, which is no multiple of 4, so neighbouring pixels differ in
        // colour.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) % 251);
        bench::EffectFrame target(effect, pixels, w, h);
        // Reads the landmarks back from the engine, so it must follow the SetParameter calls
        // above. It is done once, and the timed draws all see the same faces.
        target.frame->SetAttachment(kMetaFaceLandmarks, readStoredFaceLandmarks(engine));

        // An untimed draw proves that the effect works before anything is measured. With faces
        // present, the first one must have produced 90 warp entries; without faces only the return
        // code counts.
        if (target.draw() != 0 || (faces > 0 && effect.faceShapeProgram()->warp().entries(0).count != 90)) {
            state.SkipWithError("the effect did not draw with 90 entries");
        } else {
            target.timeDraws(state);
        }
    }
    bench::reportFps(state);
}

// The motion-map passes alone (the map of a 1280x720 frame is 80x45).
void BM_FaceShapeMotionMap(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    bench::BenchContext context(state);
    if (!context.ok()) return;
    const float scale = 720.0f / 288.0f;
    {
        GPUFaceShapeProgram program;
        program.setFrameSize(1280, 720);
        for (const int area : kFaceShapeAreaList) program.setAreaIntensity(area, 60);
        // Empty strings stand for the second face when only one is asked for.
        program.updateLandmarks(test::landmarksOf(faceText(0, scale), faces > 1 ? faceText(1, scale) : "",
                                                  boxFor(0, scale), faces > 1 ? boxFor(1, scale) : ""));
        for (auto _ : state) {
            program.draw();
            // Waits for the GPU, so an iteration covers the passes themselves and not just their
            // submission.
            glFinish();
        }
    }
    bench::reportFps(state);
}

// The CPU half alone: parsing, measuring, pinching and the entries of two faces.
void BM_FaceShapeWarpEntries(benchmark::State& state) {
    FaceShapeWarpBuilder builder;
    builder.setFrameSize(1280, 720);
    for (const int area : kFaceShapeAreaList) builder.setAreaIntensity(area, 60);
    const float scale = 720.0f / 288.0f;
    // The texts are built outside the loop, which keeps number formatting out of the time; parsing
    // them is inside it.
    const std::string face0 = faceText(0, scale);
    const std::string face1 = faceText(1, scale);
    const std::string box0 = boxFor(0, scale);
    const std::string box1 = boxFor(1, scale);
    for (auto _ : state) {
        builder.updateLandmarks(test::landmarksOf(face0, face1, box0, box1));
        // Reads the second face's entries, so the result of the update is used.
        benchmark::DoNotOptimize(builder.entries(1).count);
    }
}

// The constants exist for their initialisers, which register the copy pass before main starts.
// Standing above the BENCHMARK lines, they put the baseline first in the report.
const bool kCopy720 = bench::registerCopyPass(1280, 720);
const bool kCopy1080 = bench::registerCopyPass(1920, 1080);
BENCHMARK(BM_FaceShapeEffect)
    ->ArgNames({"w", "h", "faces"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Args({1920, 1080, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Wall time is used because CPU time would leave out much of the wait in glFinish.
BENCHMARK(BM_FaceShapeMotionMap)->ArgName("faces")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceShapeWarpEntries)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
