#pragma once

#include <memory>

#include <benchmark/benchmark.h>

#include "facade/video_process_engine_impl.h"

namespace qel::video::bench {

// An initialised engine; null, with the benchmark skipped, when there is no GL context.
inline std::unique_ptr<VideoProcessEngineImpl> openEngine(benchmark::State& state) {
    auto engine = std::make_unique<VideoProcessEngineImpl>();
    if (engine->initialize(nullptr) != 0) {
        state.SkipWithError("no GL context (run under xvfb-run -a)");
        return nullptr;
    }
    return engine;
}

}  // namespace qel::video::bench
