#pragma once

// The configuration structures of a material: the root file and the beauty,
// makeup and filter node files, each with its JSON member list. A group an
// effect reads is that effect's options structure.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpu_implement/gl/effect/effect_gpu_beauty_options.h"
#include "gpu_implement/gl/effect/effect_gpu_face_shape_options.h"
#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

// Node flags; operations on a set of nodes visit them in this order.
enum MaterialNodeFlag : int { kNodeBeauty = 1, kNodeMakeup = 2, kNodeFilter = 4 };
inline constexpr std::array<int, 3> kNodeFlags = {kNodeBeauty, kNodeMakeup, kNodeFilter};

// Flag -> node name (keys::material_node), which is also the root key naming the node's directory entry.
extern const std::map<int, std::string> kNodeConfigNames;

// Material versions at or above this one use the second parameter set.
inline constexpr int kMaterialVersion200 = 200;
inline constexpr int kDefaultMaterialVersion = 100;

// Face-shape areas read back from the engine, by material version.
inline constexpr std::array<int, 12> kFaceShapeAreaIdsV100 = {100, 101, 102, 103, 104, 105,
                                                              106, 108, 200, 300, 301, 400};
inline constexpr std::array<int, 29> kFaceShapeAreaIdsV200 = {100, 101, 102, 103, 104, 105, 106, 107, 108, 200,
                                                              201, 202, 203, 204, 205, 206, 300, 301, 302, 303,
                                                              304, 305, 306, 400, 401, 402, 403, 500, 501};

struct EngineOption {
    std::string identifier;
    std::string version;
    std::string aspect;
    int32_t preferredFps = 24;
    bool encrypted = false;
    int32_t performanceMode = 0;
    bool operator==(const EngineOption&) const = default;
};

struct MakeupCustomOption {
    float browCustomFactor = 0.5f;
    float shadowCustomFactor = 1.0f;
    float lashCustomFactor = 1.0f;
    float wocanCustomFactor = 1.0f;
    float pupilCustomFactor = 1.0f;
    float blushCustomFactor = 1.0f;
    float facialCustomFactor = 1.0f;
    float lipCustomFactor = 1.0f;
    float eyeCloseThreshold = 0.15f;
    float pupilSizeThreshold = 8.0f;
    float lipOpenThreshold = 0.002f;
    bool operator==(const MakeupCustomOption&) const = default;
};

struct MaterialRootConfig {
    EngineOption engineOption;
    // Node names -> directories relative to the material directory.
    std::unordered_map<std::string, std::string> userInterfaceOption;
    std::string beautyConfig;
    std::string makeupConfig;
    std::string filterConfig;
    FaceShapeCustomOption faceShapeCustomOption;
    MakeupCustomOption makeupCustomOption;
    BeautyCustomOption beautyCustomOption;
    bool operator==(const MaterialRootConfig&) const = default;
};

struct BeautyNodeConfig {
    BeautyEffectOption beautyEffectOption = BeautyEffectOption::kMaterialDefaults;
    FaceShapeBeautyOption faceShapeBeautyOption;
    std::vector<FaceShapeAreaOption> faceShapeAreaOption;
    FaceBuffingOption faceBuffingOption;
    bool operator==(const BeautyNodeConfig&) const = default;
};

struct MakeupOptions {
    bool enableMu = false;
    std::string resPath;
    int32_t browStyle = 0;
    int32_t browColor = 0;
    float browStrength = 0.0f;
    int32_t lashStyle = 0;
    int32_t lashColor = 0;
    float lashStrength = 0.0f;
    int32_t shadowStyle = 0;
    float shadowStrength = 0.0f;
    int32_t pupilStyle = 0;
    float pupilStrength = 0.0f;
    int32_t blushStyle = 0;
    int32_t blushColor = 0;
    float blushStrength = 0.0f;
    int32_t lipStyle = 0;
    int32_t lipColor = 0;
    float lipStrength = 0.0f;
    int32_t facialStyle = 0;
    float facialStrength = 0.0f;
    int32_t wocanStyle = 0;
    float wocanStrength = 0.0f;
    bool operator==(const MakeupOptions&) const = default;
};

struct FilterEffectOption {
    bool enable = false;
    std::string path;
    float strength = 0.0f;
    bool operator==(const FilterEffectOption&) const = default;
};

struct StyleMakeupOption {
    float styleIntensity = 0.8f;
    bool operator==(const StyleMakeupOption&) const = default;
};

struct MakeupNodeConfig {
    MakeupOptions makeupOptions;
    FilterEffectOption filterEffectOption;
    StyleMakeupOption styleMakeupOption;
    bool operator==(const MakeupNodeConfig&) const = default;
};

struct FilterNodeConfig {
    FilterEffectOption filterEffectOption;
    bool operator==(const FilterNodeConfig&) const = default;
};

template <typename V>
void reflect(V& v, EngineOption& s) {
    v(keys::engine_option::kIdentifier, s.identifier);
    v(keys::engine_option::kVersion, s.version);
    v(keys::engine_option::kAspect, s.aspect);
    v(keys::engine_option::kPreferredFps, s.preferredFps);
    v(keys::engine_option::kEncrypted, s.encrypted);
    v(keys::engine_option::kPerformanceMode, s.performanceMode, kEnumKind);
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
void reflect(V& v, MaterialRootConfig& s) {
    v(keys::engine_option::kGroup, s.engineOption);
    v(keys::user_interface::kGroup, s.userInterfaceOption);
    v(keys::material_node::kBeauty, s.beautyConfig);
    v(keys::material_node::kMakeup, s.makeupConfig);
    v(keys::material_node::kFilter, s.filterConfig);
    v(keys::face_shape_custom::kGroup, s.faceShapeCustomOption);
    v(keys::makeup_custom::kGroup, s.makeupCustomOption);
    v(keys::beauty_custom::kGroup, s.beautyCustomOption);
}

template <typename V>
void reflect(V& v, BeautyNodeConfig& s) {
    v(keys::beauty_effect::kGroup, s.beautyEffectOption);
    v(keys::face_shape_beauty::kGroup, s.faceShapeBeautyOption);
    v(keys::face_shape_area::kGroup, s.faceShapeAreaOption);
    v(keys::face_buffing::kGroup, s.faceBuffingOption);
}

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
    v(keys::makeup::kShadowStrength, s.shadowStrength);
    v(keys::makeup::kPupilStyle, s.pupilStyle);
    v(keys::makeup::kPupilStrength, s.pupilStrength);
    v(keys::makeup::kBlushStyle, s.blushStyle);
    v(keys::makeup::kBlushColor, s.blushColor);
    v(keys::makeup::kBlushStrength, s.blushStrength);
    v(keys::makeup::kLipStyle, s.lipStyle);
    v(keys::makeup::kLipColor, s.lipColor);
    v(keys::makeup::kLipStrength, s.lipStrength);
    v(keys::makeup::kFacialStyle, s.facialStyle);
    v(keys::makeup::kFacialStrength, s.facialStrength);
    v(keys::makeup::kWocanStyle, s.wocanStyle);
    v(keys::makeup::kWocanStrength, s.wocanStrength);
}

template <typename V>
void reflect(V& v, FilterEffectOption& s) {
    v(keys::filter_effect::kEnable, s.enable);
    v(keys::filter_effect::kPath, s.path);
    v(keys::filter_effect::kStrength, s.strength);
}

template <typename V>
void reflect(V& v, StyleMakeupOption& s) {
    v(keys::style_makeup::kStyleIntensity, s.styleIntensity);
}

template <typename V>
void reflect(V& v, MakeupNodeConfig& s) {
    v(keys::makeup::kGroup, s.makeupOptions);
    v(keys::filter_effect::kGroup, s.filterEffectOption);
    v(keys::style_makeup::kGroup, s.styleMakeupOption);
}

template <typename V>
void reflect(V& v, FilterNodeConfig& s) {
    v(keys::filter_effect::kGroup, s.filterEffectOption);
}

}  // namespace qel::video
