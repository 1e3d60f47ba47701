#pragma once

// The group the colour-enhance effect reads.

#include <cstdint>

#include "vistrel/parameter_keys.h"

namespace qel::video {

struct ColorEnhanceOption {
    int32_t enable = 0;        // an integer 1 or more switches it on; a boolean reads as 0
    float strength = 0.5f;     // the saturation step, in hundredths
    float skinProtect = 1.0f;  // how much a skin-coloured pixel is spared
    bool operator==(const ColorEnhanceOption&) const = default;
};

template <typename V>
void reflect(V& v, ColorEnhanceOption& s) {
    v(keys::color_enhance::kEnable, s.enable);
    v(keys::color_enhance::kStrength, s.strength);
    v(keys::color_enhance::kSkinProtect, s.skinProtect);
}

}  // namespace qel::video
