#include "core/layer_registry.h"

namespace ZAI_NS {

// Called once, by the registry's constructor: every operator of this build
// is registered here, so no registrar depends on a static initialiser that
// the linker could drop.
void registerOperators(LayerRegistry& registry) {
    registerConvolutionOperators(registry);
    registerBasicOperators(registry);
}

}  // namespace ZAI_NS
