#include "core/x86_run_env.h"

#include "core/cpu_info.h"
#include "core/layer.h"
#include "core/net.h"

namespace ZAI_NS::x86 {

RunEnv::RunEnv() {
    // Probe the processor before any operator asks.
    (void)CpuInfo::instance();
}

RunEnv::~RunEnv() = default;

}  // namespace ZAI_NS::x86
