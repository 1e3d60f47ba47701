/*
 * Supplies what the GL benchmarks share: a context held for the length of a benchmark, an input
 * and output for an effect, the timed draw loop, a copy pass as baseline, and the common main.
 * runBenchmarks takes a context for the whole program before any benchmark runs, and BenchContext
 * then takes and attaches its own inside each one that uses it. GL objects must be created and
 * destroyed while such a context is attached.
 */
#include "gl_bench_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "gl_connect.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/program/base_render_program.h"

namespace qel::video::bench {

BenchContext::BenchContext(benchmark::State& state) {
    if (test::acquireContext() != 0) {
        state.SkipWithError("no GL context (run under xvfb-run -a)");
        return;
    }
    // Set only once the context is acquired, so the destructor gives back nothing that was not
    // taken.
    held_ = true;
    GPUImageContext::attach();
}

BenchContext::~BenchContext() {
    if (!held_) return;
    GPUImageContext::detach();
    GPUImageContext::release();
}

// This acquire has no matching release, so the program's hold outlasts the single benchmarks. A
// failure passes silently here, and BenchContext reports it later.
void holdProgramContext() {
    if (test::acquireContext() != 0) return;
    GPUImageContext::attach();
    GPUImageContext::detach();
}

// Needs an attached context, as it uploads a texture and fetches a framebuffer. The effect is held
// by reference and must outlive this object.
EffectFrame::EffectFrame(GPUEffectBase& effect, const std::vector<uint8_t>& rgba, int w, int h) : effect_(effect) {
    auto input = std::make_shared<GLTexture>();
    input->Load(rgba.data(), 0, w, h, 0);
    output_ = FBOCache::getInstance()->fetchFBO(w, h, false);
    effect_.SetInputTexture(input);
    effect_.SetOutputFBO(output_);
    makeSharedI420VideoFrame(frame, true);
}

EffectFrame::~EffectFrame() {
    // The effect is released before its output framebuffer is unlocked, so it is done with the
    // framebuffer when that goes back to the cache.
    effect_.Release();
    output_->unlock();
}

void EffectFrame::timeDraws(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(draw());
        glFinish();
    }
}

int runBenchmarks(int argc, char** argv) {
    holdProgramContext();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; anything left over ends the program with 1
    // before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {

void copyPass(benchmark::State& state, int w, int h) {
    BenchContext context(state);
    if (!context.ok()) return;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    {
        GLTexture texture;
        texture.Load(frame.data(), 0, w, h, 0);
        BaseRenderProgram program;
        auto fbo = FBOCache::getInstance()->fetchFBO(w, h, false);
        for (auto _ : state) {
            drawPass(program, *fbo, {{BaseRenderProgram::kTexture, &texture}});
            // Finishes the pass in each iteration, as timeDraws does, so that the two times can be
            // compared.
            glFinish();
        }
        fbo->unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

bool registerCopyPass(int w, int h) {
    const std::string name = "CopyPass/" + std::to_string(w) + "x" + std::to_string(h);
    // The sizes are captured by value because the lambda runs long after this function has
    // returned.
    benchmark::RegisterBenchmark(name.c_str(), [w, h](benchmark::State& state) { copyPass(state, w, h); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // The constant result lets a namespace-scope variable make the call during static
    // initialisation.
    return true;
}

}  // namespace qel::video::bench
