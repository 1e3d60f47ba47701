#include "gpu_implement/gl/effect/effect_registry.h"

#include <map>
#include <mutex>

#include "engine/effect_ids.h"

namespace qel::video {

#define VE_EFFECT(id, Class) std::shared_ptr<EffectBase> make##Class();
#include "gpu_implement/gl/effect/effect_list.h"
#undef VE_EFFECT

namespace {

struct EffectEntry {
    int id;
    EffectFactory make;
};

constexpr EffectEntry kEffects[] = {
#define VE_EFFECT(id, Class) {id, &make##Class},
#include "gpu_implement/gl/effect/effect_list.h"
#undef VE_EFFECT
};

struct RuntimeTable {
    std::mutex mutex;
    std::map<int, EffectFactory> factories;
};

RuntimeTable& runtimeTable() {
    static RuntimeTable* table = new RuntimeTable();
    return *table;
}

}  // namespace

void EffectRegistry::add(int internalId, EffectFactory factory) {
    RuntimeTable& table = runtimeTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (factory == nullptr) {
        table.factories.erase(internalId);
    } else {
        table.factories[internalId] = factory;
    }
}

EffectFactory EffectRegistry::find(int internalId) {
    {
        RuntimeTable& table = runtimeTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.factories.find(internalId);
        if (it != table.factories.end()) return it->second;
    }
    for (const EffectEntry& entry : kEffects) {
        if (entry.id == internalId) return entry.make;
    }
    return nullptr;
}

}  // namespace qel::video
