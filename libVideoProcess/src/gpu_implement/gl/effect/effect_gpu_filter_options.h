#pragma once

// The groups the filter effect reads, shared with the material files that
// write them: its own filter, and the makeup node's filter, kept in the style
// group under that group's key names.

#include <cstring>
#include <string>

#include "gpu_implement/gl/effect/effect_makeup_options.h"
#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

struct FilterEffectOption {
    bool enable = false;
    std::string path;  // a LUT file under the filter root, or the built-in table's name
    float strength = 0.0f;
    bool operator==(const FilterEffectOption&) const = default;
};

// The filter applies its strength (times the style intensity for the makeup
// node's filter) only within 0..1.
template <typename V>
void reflect(V& v, FilterEffectOption& s) {
    v(keys::filter_effect::kEnable, s.enable);
    v(keys::filter_effect::kPath, s.path);
    v(keys::filter_effect::kStrength, s.strength, ValueRange{0.0, 1.0});
}

// The style group's key of a FilterEffectOption member.
inline const char* styleFilterKey(const char* key) {
    if (std::strcmp(key, keys::filter_effect::kEnable) == 0) return keys::style_makeup::kFilterEnable;
    if (std::strcmp(key, keys::filter_effect::kPath) == 0) return keys::style_makeup::kFilterPath;
    if (std::strcmp(key, keys::filter_effect::kStrength) == 0) return keys::style_makeup::kFilterStrength;
    return nullptr;
}

// The filter effect's options: an absent key reads as zero.
struct FilterOptions {
    FilterEffectOption filter;
    FilterEffectOption styleFilter;  // in the style group
    StyleMakeupOption style;
};

}  // namespace qel::video
