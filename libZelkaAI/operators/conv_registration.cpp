#include "core/layer_registry.h"
#include "core/x86_run_env.h"
#include "operators/conv.h"
#include "operators/depthwise_conv.h"

namespace ZAI_NS {

// Convolution and depthwise convolution creators (implementation id 3).
void registerConvolutionOperators(LayerRegistry& registry) {
    constexpr uint32_t id = x86::RunEnv::kImplId;
    registry.registerLayer(id, "Conv", &x86::Conv::create);
    registry.registerLayer(id, "DepthwiseConv", &x86::DepthwiseConv::create);
}

}  // namespace ZAI_NS
