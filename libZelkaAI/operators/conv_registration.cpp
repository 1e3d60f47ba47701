#include "core/layer_registry.h"

namespace ZAI_NS {

// Convolution and depthwise convolution creators (implementation id 3).
void registerConvolutionOperators(LayerRegistry& registry) { (void)registry; }

}  // namespace ZAI_NS
