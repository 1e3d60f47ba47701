#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/build_config.h"
#include "core/layer_desc.h"
#include "core/tensor_map.h"

namespace ZAI_NS {

class Layer;

// Builds an operator from its record; the caller owns the result.
using LayerCreator = Layer* (*)(const LayerDesc* desc, TensorMap* blobs, TensorMap* weights);

// Type name -> creator, per implementation id. Built on first use, when it
// registers every operator of the build, so static linking drops none.
class LayerRegistry {
public:
    static constexpr uint32_t kImplCount = 11;
    using CreatorMap = std::map<std::string, LayerCreator, std::less<>>;

    static LayerRegistry& instance();

    // The map of an id; an empty one for an id out of range.
    const CreatorMap& creators(uint32_t implId) const;
    // Stores the creator under the name, replacing an earlier one.
    void registerLayer(uint32_t implId, std::string type, LayerCreator creator);
    // The creator's layer for desc's type, or null when there is none.
    Layer* createLayer(uint32_t implId, const LayerDesc* desc, TensorMap* blobs, TensorMap* weights) const;

private:
    LayerRegistry();
    CreatorMap tables_[kImplCount];
};

// Registration entry of the build (register_operators.cpp) and the two
// operator families it calls.
void registerOperators(LayerRegistry& registry);
void registerConvolutionOperators(LayerRegistry& registry);
void registerBasicOperators(LayerRegistry& registry);

}  // namespace ZAI_NS
