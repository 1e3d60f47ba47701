/*
 * Keeps one table of creator functions per implementation id and builds layers by type name. The
 * tables are filled when instance is first called, and a failed lookup or creation is printed and
 * returned as null.
 */
#include "core/layer_registry.h"

#include <exception>
#include <utility>

#include "core/layer.h"

namespace ZAI_NS {

LayerRegistry& LayerRegistry::instance() {
    static LayerRegistry registry;
    return registry;
}

// This runs while instance's static is still being built, so registration must use the reference
// passed in; calling instance again from there would re-enter the initialisation.
LayerRegistry::LayerRegistry() { registerOperators(*this); }

const LayerRegistry::CreatorMap& LayerRegistry::creators(uint32_t implId) const {
    static const CreatorMap empty;
    return implId < kImplCount ? tables_[implId] : empty;
}

void LayerRegistry::registerLayer(uint32_t implId, std::string type, LayerCreator creator) {
    if (implId >= kImplCount || creator == nullptr) {
        ZAI_PRINT("Cannot register layer type %s for implementation %u.\n", type.c_str(), implId);
        return;
    }
    CreatorMap& table = tables_[implId];
    auto found = table.find(type);
    if (found != table.end()) {
        ZAI_PRINT("Layer type %s already registered.\n", type.c_str());
        found->second = creator;
        return;
    }
    table.emplace(std::move(type), creator);
}

Layer* LayerRegistry::createLayer(uint32_t implId, const LayerDesc* desc, TensorMap* blobs, TensorMap* weights) const {
    if (desc == nullptr || desc->type == nullptr) return nullptr;
    const CreatorMap& table = creators(implId);
    auto found = table.find(std::string_view(desc->type));
    if (found == table.end()) {
        ZAI_PRINT("Implementation not exists: [%d,%s]\n", static_cast<int>(implId), desc->type);
        return nullptr;
    }
    // Exceptions derived from std::exception end here as null, which lets the Shuffle fusion give
    // up and keep its original layers.
    try {
        return found->second(desc, blobs, weights);
    } catch (const std::exception&) {
        ZAI_PRINT("Creating layer %s of type %s failed.\n", desc->name != nullptr ? desc->name : "", desc->type);
        return nullptr;
    }
}

}  // namespace ZAI_NS
