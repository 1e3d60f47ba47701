#pragma once

// The sharpen group: the effect's keys, and the two the extension reads from
// the same text.

#include <cstdint>

#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

struct SharpenOption {
    int32_t enable = 0;         // an integer 1 or more switches it on; a boolean reads as 0
    float sharpenLevel = 1.0f;  // a level outside the range is refused and the last one kept
    float sharpenScale = 1.0f;  // sampling distance in pixels; a negative one is refused
    int32_t maxCostTime = 20;   // the extension's limit for the frame-cost average, ms
    int32_t uid = 0;            // echoed by the extension in its sharpen events
    bool operator==(const SharpenOption&) const = default;
};

template <typename V>
void reflect(V& v, SharpenOption& s) {
    v(keys::sharpen::kEnable, s.enable);
    v(keys::sharpen::kSharpenLevel, s.sharpenLevel, ValueRange{0.0, 1.0});
    v(keys::sharpen::kSharpenScale, s.sharpenScale);
    v(keys::sharpen::kMaxCostTime, s.maxCostTime, ValueRange{0.0, 100.0});
    v(keys::sharpen::kUid, s.uid);
}

}  // namespace qel::video
