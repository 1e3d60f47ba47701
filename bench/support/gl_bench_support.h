#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/effect/gpu_effect_base.h"
#include "vistrel/i420_video_frame.h"

// GL helpers of the benchmarks. Run them under xvfb-run -a: the context needs a display.
namespace qel::video::bench {

// Holds the context current for one benchmark; without a context the
// benchmark is skipped with an error.
class BenchContext {
public:
    explicit BenchContext(benchmark::State& state);
    ~BenchContext();
    BenchContext(const BenchContext&) = delete;
    BenchContext& operator=(const BenchContext&) = delete;

    bool ok() const { return held_; }

private:
    bool held_ = false;
};

// Keeps one context reference for the whole program, so that benchmarks do not
// tear the window down and make it again. Call once from main.
void holdProgramContext();

// The whole main() of a drawing benchmark program: holds the program's context,
// then runs the benchmarks the command line selects.
//   int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
int runBenchmarks(int argc, char** argv);

// One effect set up to draw a frame: a w x h input texture holding `rgba`, a
// w x h output framebuffer and the frame it draws. When it ends the effect is
// released and the framebuffer given back. Make it with the context held.
class EffectFrame {
public:
    EffectFrame(GPUEffectBase& effect, const std::vector<uint8_t>& rgba, int w, int h);
    ~EffectFrame();
    EffectFrame(const EffectFrame&) = delete;
    EffectFrame& operator=(const EffectFrame&) = delete;

    int draw() { return effect_.Draw(frame); }
    // Draws each iteration, finished each time, so the time is the GPU's too.
    void timeDraws(benchmark::State& state);

    std::shared_ptr<I420VideoFrame> frame;

private:
    GPUEffectBase& effect_;
    std::shared_ptr<FBOBase> output_;
};

// Reports the iterations per second as "fps".
inline void reportFps(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Registers "CopyPass/<w>x<h>": one texture drawn unchanged through the copy
// program into a w x h framebuffer, finished each iteration. An effect's
// benchmark registers it at its own sizes to report its cost beside a plain pass:
//   const bool kCopy = qel::video::bench::registerCopyPass(1280, 720);
bool registerCopyPass(int w, int h);

}  // namespace qel::video::bench
