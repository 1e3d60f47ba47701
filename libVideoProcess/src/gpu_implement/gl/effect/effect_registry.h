#pragma once

#include <memory>

#include "gpu_implement/gl/effect/effect_base.h"

namespace qel::video {

// Makes one effect object; empty when allocation or construction failed.
using EffectFactory = std::shared_ptr<EffectBase> (*)();

// The table of effect classes the render engine can make, keyed by internal
// id. An effect joins it with one VE_EFFECT line in effect_list.h and one
// VE_DEFINE_EFFECT_FACTORY line in its own source file; the engine is never
// edited. Listing the factory in the table also keeps the effect's object file
// in every static link.
class EffectRegistry {
public:
    // The factory registered for an internal id, or null. Ids added at run
    // time take precedence over the built-in table.
    static EffectFactory find(int internalId);
    // Adds (or, with null, removes) an effect class made outside the built-in
    // table, such as a test's stand-in. Not for use while frames run.
    static void add(int internalId, EffectFactory factory);
};

}  // namespace qel::video

// Defines make<Class>() for the registration table; put it in the effect's own
// source file, inside namespace qel::video.
#define VE_DEFINE_EFFECT_FACTORY(Class)         \
    std::shared_ptr<EffectBase> make##Class() { \
        try {                                   \
            return std::make_shared<Class>();   \
        } catch (...) {                         \
            return nullptr;                     \
        }                                       \
    }
