#pragma once

// The groups the beauty effect reads, shared with the material files that
// write them. A structure's own defaults are the effect's; a material starts
// from its kMaterialDefaults.

#include <cstdint>

#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

// The ruddiness degree (0.7 x redness) squared reaches the final pass's limit of 1 here.
inline constexpr double kMaxRedness = 1.0 / 0.7;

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

struct FaceBuffingOption {
    float eyePouch = 0.0f;
    float brightenEye = 0.0f;
    float nasolabialFold = 0.0f;
    float whitenTeeth = 0.0f;
    bool operator==(const FaceBuffingOption&) const = default;
};

struct BeautyCustomOption {
    float brightnessFactor = 0.0f;  // brightness change that follows contrast
    bool autoSharpness = false;     // raise sharpening with smoothing
    bool operator==(const BeautyCustomOption&) const = default;
};

// The beauty effect's keys of the engine's private and debug groups.
struct BeautyPrivateOption {
    bool faceBuffing = false;  // the face path: face-region mask and face-detail retouches
    bool operator==(const BeautyPrivateOption&) const = default;
};

struct BeautyDebugOption {
    bool showFaceMask = false;
    bool operator==(const BeautyDebugOption&) const = default;
};

struct BeautyOptions {
    BeautyEffectOption effect;
    FaceBuffingOption faceBuffing;
    BeautyCustomOption custom;
    BeautyPrivateOption privateParam;
    BeautyDebugOption debug;
};

// The final pass's setters drop a strength whose degree leaves 0..1 and a
// contrast outside -1..1.
template <typename V>
void reflect(V& v, BeautyEffectOption& s) {
    v(keys::beauty_effect::kEnable, s.enable);
    v(keys::beauty_effect::kSmoothness, s.smoothness, ValueRange{0.0, 1.0});
    v(keys::beauty_effect::kLightness, s.lightness, ValueRange{0.0, 1.0});
    v(keys::beauty_effect::kRedness, s.redness, ValueRange{0.0, kMaxRedness});
    v(keys::beauty_effect::kContrast, s.contrast, ValueRange{0.0, 2.0});
    v(keys::beauty_effect::kSharpness, s.sharpness, ValueRange{0.0, 1.0});
    v(keys::beauty_effect::kContrastStrength, s.contrastStrength, ValueRange{-1.0, 1.0});
    v(keys::beauty_effect::kNoiseLevel, s.noiseLevel, kStoreOnly);
}

template <typename V>
void reflect(V& v, FaceBuffingOption& s) {
    v(keys::face_buffing::kEyePouch, s.eyePouch);
    v(keys::face_buffing::kBrightenEye, s.brightenEye);
    v(keys::face_buffing::kNasolabialFold, s.nasolabialFold);
    v(keys::face_buffing::kWhitenTeeth, s.whitenTeeth);
}

template <typename V>
void reflect(V& v, BeautyCustomOption& s) {
    v(keys::beauty_custom::kBrightnessFactor, s.brightnessFactor);
    v(keys::beauty_custom::kAutoSharpness, s.autoSharpness);
}

template <typename V>
void reflect(V& v, BeautyPrivateOption& s) {
    v(keys::private_param::kEnableFaceBuffing, s.faceBuffing);
}

template <typename V>
void reflect(V& v, BeautyDebugOption& s) {
    v(keys::debug::kShowBeautyFaceMask, s.showFaceMask);
}

}  // namespace qel::video
