#pragma once

// The keys of the low-light group the effect reads; the engine writes
// "adaptive" with its verdict on the frames' brightness.

#include <cstdint>

#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

struct LowlightEnhanceOption {
    bool enable = false;
    bool adaptive = false;  // the engine found the frames dark
    int32_t mode = 0;       // 0: only while adaptive, 1: always
    bool operator==(const LowlightEnhanceOption&) const = default;
};

template <typename V>
void reflect(V& v, LowlightEnhanceOption& s) {
    v(keys::lowlight::kEnable, s.enable);
    v(keys::lowlight::kAdaptive, s.adaptive);
    v(keys::lowlight::kMode, s.mode, ValueRange{0.0, 1.0});
}

}  // namespace qel::video
