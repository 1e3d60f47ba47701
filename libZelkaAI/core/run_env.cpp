/*
 * Gives RunEnv its do-nothing hook bodies, so a derived environment must supply only implId; both
 * finish hooks report true, the other bool hooks false.
 */
#include "core/run_env.h"

namespace ZAI_NS::core {

RunEnv::~RunEnv() = default;
void RunEnv::periodicSync() {}
void RunEnv::syncLayer() {}
void RunEnv::beginPrepare(TensorMap*, TensorMap*) {}
void RunEnv::afterMemoryPlan() {}
bool RunEnv::reserved6() { return false; }
bool RunEnv::optimize(Net*) { return false; }
bool RunEnv::finishRun(Net*, uint64_t) { return true; }
bool RunEnv::finishPrepare(Net*, TensorMap*) { return true; }
bool RunEnv::reserved10() { return false; }

}  // namespace ZAI_NS::core
