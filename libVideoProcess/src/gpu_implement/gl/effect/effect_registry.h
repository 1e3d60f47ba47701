#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/effect/effect_base.h"

namespace qel::video {

// Makes one effect object; empty when allocation or construction failed.
using EffectFactory = std::shared_ptr<EffectBase> (*)();
// The keys an effect class reads in a group (its static optionKeys).
using OptionKeysOf = std::vector<OptionKeyInfo> (*)(std::string_view group);

// How the frame result and the observer's reports count an effect.
enum class EffectReport : int {
    kUncounted,   // drawn, neither timed nor counted
    kConversion,  // a conversion node: its time joins every aggregate report
    kOwn,         // counted in the frame result, reported under its own public id
    kBeauty,      // counted; reported with the conversions' time under the public beauty id only
    kFilter,      // counted; reported with the conversions' time under the public filter id only
    kFace,        // counted; reported under its own id and within the face effects' aggregate
};

// Whether effects of this report take part in the frame result.
inline bool countsInFrameResult(EffectReport report) {
    return report != EffectReport::kUncounted && report != EffectReport::kConversion;
}

// Everything the engine and the facade know of an effect class.
struct EffectRegistration {
    int internalId = -1;
    EffectFactory make = nullptr;
    EffectReport report = EffectReport::kUncounted;
    // The groups whose changes reach the effect's UpdateParams.
    std::vector<std::string> groups;
    OptionKeysOf optionKeys = nullptr;
    std::string className;
    // For ids outside the built-in id table only (toPublicEffectId).
    int publicId = -1;
};

// The table of effect classes the render engine can make, keyed by internal
// id. An effect joins it with one VE_EFFECT line in effect_list.h and one
// VE_DEFINE_EFFECT_FACTORY line in its own source file; the engine and the
// facade are never edited. Listing the factory in the table also keeps the
// effect's object file in every static link.
class EffectRegistry {
public:
    // The registration of an internal id, if any. Ids added at run time take
    // precedence over the built-in table.
    static std::optional<EffectRegistration> find(int internalId);
    // Every registration, by internal id.
    static std::vector<EffectRegistration> all();
    // Adds or replaces an effect class made outside the built-in table, such as
    // a test's stand-in. Not for use while frames run.
    static void add(EffectRegistration registration);
    // Replaces the factory of an id and keeps the rest of its built-in
    // registration (none for other ids); null removes what add put there.
    static void add(int internalId, EffectFactory factory);

    // Whether some registered effect reads the group.
    static bool readsGroup(std::string_view group);
    // The keys the effects that read the group take, in registration order.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    // The public id of an internal one and back: the built-in id table, then
    // the public ids of the registrations added at run time.
    static int publicIdOf(int internalId);
    static int internalIdOf(int publicId);
};

}  // namespace qel::video

// Defines make<Class>() and optionKeysOf<Class>() for the registration table;
// put it in the effect's own source file, inside namespace qel::video.
#define VE_DEFINE_EFFECT_FACTORY(Class)         \
    std::shared_ptr<EffectBase> make##Class() { \
        try {                                   \
            return std::make_shared<Class>();   \
        } catch (...) {                         \
            return nullptr;                     \
        }                                       \
    }                                           \
    std::vector<OptionKeyInfo> optionKeysOf##Class(std::string_view group) { return Class::optionKeys(group); }
