#pragma once

// The beauty group: what the beauty effect reads, material files write and the
// extension's parameter record reports. The structure's own defaults are the
// effect's; a material starts from kMaterialDefaults.

#include <cstdint>

#include "vistrel/internal/option_tags.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

struct BeautyEffectOption {
    bool enable = false;
    float smoothness = 0.5f;
    float lightness = 0.3f;
    float redness = 0.3f;
    int32_t contrast = 1;  // level 0, 1, 2 for -1, 0, +1; before material version 200
    float sharpness = 0.3f;
    float contrastStrength = 0.0f;  // from material version 200 on; wins over the level
    int32_t noiseLevel = 0;         // 1 or more weakens sharpening
    bool operator==(const BeautyEffectOption&) const = default;

    static const BeautyEffectOption kMaterialDefaults;
};
inline constexpr BeautyEffectOption BeautyEffectOption::kMaterialDefaults{false, 0.0f, 0.0f, 0.0f, 1, 0.0f, 0.0f, 0};

// Strengths are 0..1 (the final pass drops a smoothing or whitening degree
// outside it), the contrast level 0..2 and the contrast strength -1..1.
template <typename V>
void reflect(V& v, BeautyEffectOption& s) {
    v(keys::beauty_effect::kEnable, s.enable);
    v(keys::beauty_effect::kSmoothness, s.smoothness, ValueRange{0.0, 1.0});
    v(keys::beauty_effect::kLightness, s.lightness, ValueRange{0.0, 1.0});
    v(keys::beauty_effect::kRedness, s.redness, ValueRange{0.0, 1.0});
    v(keys::beauty_effect::kContrast, s.contrast, ValueRange{0.0, 2.0});
    v(keys::beauty_effect::kSharpness, s.sharpness, ValueRange{0.0, 1.0});
    v(keys::beauty_effect::kContrastStrength, s.contrastStrength, ValueRange{-1.0, 1.0});
    v(keys::beauty_effect::kNoiseLevel, s.noiseLevel, kStoreOnly);
}

}  // namespace qel::video
