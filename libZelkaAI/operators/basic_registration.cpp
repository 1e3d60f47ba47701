#include "core/layer_registry.h"

namespace ZAI_NS {

// Element-wise, pooling and data-movement creators (implementation id 3).
void registerBasicOperators(LayerRegistry& registry) { (void)registry; }

}  // namespace ZAI_NS
