#pragma once

// The groups the makeup effect reads, shared with the material files that
// write them. A structure's own defaults are what the effect takes for an
// absent key; a material starts from its kMaterialDefaults.

#include <cstdint>
#include <string>

#include "gpu_implement/gl/effect/effect_debug_options.h"
#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

// Per component a style (0: none), a strength and, where it has a colour
// table, a colour index; the colours of the shadow, pupil, facial and wocan
// components come from the host only.
struct MakeupOptions {
    bool enableMu = false;
    std::string resPath;  // the material folder under the makeup root
    int32_t browStyle = 0;
    int32_t browColor = 0;
    float browStrength = 0.0f;
    int32_t lashStyle = 0;
    int32_t lashColor = 0;
    float lashStrength = 0.0f;
    int32_t shadowStyle = 0;
    int32_t shadowColor = 0;
    float shadowStrength = 0.0f;
    int32_t pupilStyle = 0;
    int32_t pupilColor = 0;
    float pupilStrength = 0.0f;
    int32_t blushStyle = 0;
    int32_t blushColor = 0;
    float blushStrength = 0.0f;
    int32_t lipStyle = 0;
    int32_t lipColor = 0;
    float lipStrength = 0.0f;
    int32_t facialStyle = 0;
    int32_t facialColor = 0;
    float facialStrength = 0.0f;
    int32_t wocanStyle = 0;
    int32_t wocanColor = 0;
    float wocanStrength = 0.0f;
    bool operator==(const MakeupOptions&) const = default;
};

// Per component a factor on its strength (0 or below: the last one stays),
// and the landmark thresholds.
struct MakeupCustomOption {
    float browCustomFactor = 0.0f;
    float shadowCustomFactor = 0.0f;
    float lashCustomFactor = 0.0f;
    float wocanCustomFactor = 0.0f;
    float pupilCustomFactor = 0.0f;
    float blushCustomFactor = 0.0f;
    float facialCustomFactor = 0.0f;
    float lipCustomFactor = 0.0f;
    float eyeCloseThreshold = 0.15f;
    float pupilSizeThreshold = 8.0f;
    float lipOpenThreshold = 0.002f;
    bool operator==(const MakeupCustomOption&) const = default;

    static const MakeupCustomOption kMaterialDefaults;
};
inline constexpr MakeupCustomOption MakeupCustomOption::kMaterialDefaults{0.5f, 1.0f, 1.0f,  1.0f, 1.0f,  1.0f,
                                                                          1.0f, 1.0f, 0.15f, 8.0f, 0.002f};

// The strength of the makeup node's style, on its components and its filter.
struct StyleMakeupOption {
    float styleIntensity = 1.0f;
    bool operator==(const StyleMakeupOption&) const = default;

    static const StyleMakeupOption kMaterialDefaults;
};
inline constexpr StyleMakeupOption StyleMakeupOption::kMaterialDefaults{0.8f};

template <typename V>
void reflect(V& v, MakeupOptions& s) {
    v(keys::makeup::kEnable, s.enableMu);
    v(keys::makeup::kResPath, s.resPath);
    v(keys::makeup::kBrowStyle, s.browStyle);
    v(keys::makeup::kBrowColor, s.browColor);
    v(keys::makeup::kBrowStrength, s.browStrength);
    v(keys::makeup::kLashStyle, s.lashStyle);
    v(keys::makeup::kLashColor, s.lashColor);
    v(keys::makeup::kLashStrength, s.lashStrength);
    v(keys::makeup::kShadowStyle, s.shadowStyle);
    v(keys::makeup::kShadowColor, s.shadowColor, kStoreOnly);
    v(keys::makeup::kShadowStrength, s.shadowStrength);
    v(keys::makeup::kPupilStyle, s.pupilStyle);
    v(keys::makeup::kPupilColor, s.pupilColor, kStoreOnly);
    v(keys::makeup::kPupilStrength, s.pupilStrength);
    v(keys::makeup::kBlushStyle, s.blushStyle);
    v(keys::makeup::kBlushColor, s.blushColor);
    v(keys::makeup::kBlushStrength, s.blushStrength);
    v(keys::makeup::kLipStyle, s.lipStyle);
    v(keys::makeup::kLipColor, s.lipColor);
    v(keys::makeup::kLipStrength, s.lipStrength);
    v(keys::makeup::kFacialStyle, s.facialStyle);
    v(keys::makeup::kFacialColor, s.facialColor, kStoreOnly);
    v(keys::makeup::kFacialStrength, s.facialStrength);
    v(keys::makeup::kWocanStyle, s.wocanStyle);
    v(keys::makeup::kWocanColor, s.wocanColor, kStoreOnly);
    v(keys::makeup::kWocanStrength, s.wocanStrength);
}

template <typename V>
void reflect(V& v, MakeupCustomOption& s) {
    v(keys::makeup_custom::kBrowCustomFactor, s.browCustomFactor);
    v(keys::makeup_custom::kShadowCustomFactor, s.shadowCustomFactor);
    v(keys::makeup_custom::kLashCustomFactor, s.lashCustomFactor);
    v(keys::makeup_custom::kWocanCustomFactor, s.wocanCustomFactor);
    v(keys::makeup_custom::kPupilCustomFactor, s.pupilCustomFactor);
    v(keys::makeup_custom::kBlushCustomFactor, s.blushCustomFactor);
    v(keys::makeup_custom::kFacialCustomFactor, s.facialCustomFactor);
    v(keys::makeup_custom::kLipCustomFactor, s.lipCustomFactor);
    v(keys::makeup_custom::kEyeCloseThreshold, s.eyeCloseThreshold);
    v(keys::makeup_custom::kPupilSizeThreshold, s.pupilSizeThreshold);
    v(keys::makeup_custom::kLipOpenThreshold, s.lipOpenThreshold);
}

template <typename V>
void reflect(V& v, StyleMakeupOption& s) {
    v(keys::style_makeup::kStyleIntensity, s.styleIntensity);
}

// The makeup effect's options, group by group.
struct MakeupEffectOptions {
    MakeupOptions makeup;
    MakeupCustomOption custom;
    StyleMakeupOption style;
    LandmarkDebugOption debug;
};

}  // namespace qel::video
