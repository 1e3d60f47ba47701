#pragma once

#include <cstdint>

#include "core/build_config.h"
#include "core/tensor_map.h"

namespace ZAI_NS {

class Net;

namespace core {

// Execution context a Net owns: implementation id, mode flags, and the hooks
// Net::prepare and Net::run call.
struct RunEnv {
    RunEnv() = default;
    virtual ~RunEnv();
    RunEnv(const RunEnv&) = delete;
    RunEnv& operator=(const RunEnv&) = delete;

    virtual uint32_t implId() const = 0;
    virtual void periodicSync();
    virtual void syncLayer();
    virtual void beginPrepare(TensorMap* weights, TensorMap* blobs);
    virtual void afterMemoryPlan();
    virtual bool reserved6();
    virtual bool optimize(Net* net);
    virtual bool finishRun(Net* net, uint64_t arg);
    virtual bool finishPrepare(Net* net, TensorMap* blobs);
    virtual bool reserved10();

    uint8_t noInstrumentation = 0;  // no per-layer timing or selective dumps
    uint8_t fp16Mode = 0;           // compute in 16-bit floats
    uint8_t finalDumpOnly = 0;      // one dump after the run instead of per layer
};

}  // namespace core

using RunEnv = core::RunEnv;

}  // namespace ZAI_NS
