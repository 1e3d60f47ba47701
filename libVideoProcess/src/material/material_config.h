#pragma once

// The configuration structures of a material: the root file and the beauty,
// makeup and filter node files, each with its JSON member list.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/parameter_groups.h"
#include "util/reflectjson/rapidjson_reflector.h"

namespace qel::video {

// Node flags; operations on a set of nodes visit them in this order.
enum MaterialNodeFlag : int { kNodeBeauty = 1, kNodeMakeup = 2, kNodeFilter = 4 };
inline constexpr std::array<int, 3> kNodeFlags = {kNodeBeauty, kNodeMakeup, kNodeFilter};

inline constexpr char kBeautyConfigName[] = "beauty_config";
inline constexpr char kMakeupConfigName[] = "makeup_config";
inline constexpr char kFilterConfigName[] = "filter_config";
// Flag -> node name, which is also the root key naming the node's directory entry.
extern const std::map<int, std::string> kNodeConfigNames;

// Names only materials use, apart from the ones other code shares.
namespace material_keys {

// Groups of the settings store that only materials write; the others are the
// engine's (engine/parameter_groups.h). Each node object of a configuration
// file goes to the group of its own name.
inline constexpr char kGroupEngineOption[] = "engine_option";
inline constexpr char kGroupUserInterface[] = "user_interface_option";

// "engine_param" keys: the material directory and each node's directory.
inline constexpr char kKeyWorkRoot[] = "work_root";
inline constexpr char kKeyBeautyRoot[] = "beauty_root";
inline constexpr char kKeyMakeupRoot[] = "makeup_root";
inline constexpr char kKeyFilterRoot[] = "filter_root";
// Keys of the makeup node's own filter under "style_makeup_option".
inline constexpr char kKeyStyleFilterEnable[] = "filterEnable";
inline constexpr char kKeyStyleFilterPath[] = "filterPath";
inline constexpr char kKeyStyleFilterStrength[] = "filterStrength";
// Version-gated keys.
inline constexpr char kKeyContrast[] = "contrast";
inline constexpr char kKeyContrastStrength[] = "contrast_strength";
inline constexpr char kKeyWocanStyle[] = "wocanStyle";
inline constexpr char kKeyWocanStrength[] = "wocanStrength";
inline constexpr char kKeyFacialStyle[] = "facialStyle";
inline constexpr char kKeyFacialStrength[] = "facialStrength";

}  // namespace material_keys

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

struct FaceShapeCustomOption {
    float faceCustomFactor = 1.0f;
    float eyeCustomFactor = 1.0f;
    float noseCustomFactor = 1.0f;
    float mouthCustomFactor = 1.0f;
    float eyebrowCustomFactor = 1.0f;
    bool operator==(const FaceShapeCustomOption&) const = default;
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

struct BeautyCustomOption {
    float brightnessFactor = 0.0f;
    bool autoSharpness = false;
    bool operator==(const BeautyCustomOption&) const = default;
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

struct BeautyEffectOption {
    bool enable = false;
    float smoothness = 0.0f;
    float lightness = 0.0f;
    float redness = 0.0f;
    int32_t contrast = 1;  // level, before version 200
    float sharpness = 0.0f;
    float contrastStrength = 0.0f;  // from version 200 on
    bool operator==(const BeautyEffectOption&) const = default;
};

struct FaceShapeBeautyOption {
    bool enable = false;
    int32_t style = 0;
    int32_t intensity = 0;
    bool operator==(const FaceShapeBeautyOption&) const = default;
};

struct FaceShapeAreaOption {
    int32_t area = 0;  // a face-shape area id; positive for a real area
    int32_t strength = 0;
    bool operator==(const FaceShapeAreaOption&) const = default;
};

struct FaceBuffingOption {
    float eyePouch = 0.0f;
    float brightenEye = 0.0f;
    float nasolabialFold = 0.0f;
    float whitenTeeth = 0.0f;
    bool operator==(const FaceBuffingOption&) const = default;
};

struct BeautyNodeConfig {
    BeautyEffectOption beautyEffectOption;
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
    v("identifier", s.identifier);
    v("version", s.version);
    v("aspect", s.aspect);
    v("preferred_fps", s.preferredFps);
    v("encrypted", s.encrypted);
    v("performance_mode", s.performanceMode, kEnumKind);
}

template <typename V>
void reflect(V& v, FaceShapeCustomOption& s) {
    v("face_custom_factor", s.faceCustomFactor);
    v("eye_custom_factor", s.eyeCustomFactor);
    v("nose_custom_factor", s.noseCustomFactor);
    v("mouth_custom_factor", s.mouthCustomFactor);
    v("eyebrow_custom_factor", s.eyebrowCustomFactor);
}

template <typename V>
void reflect(V& v, MakeupCustomOption& s) {
    v("brow_custom_factor", s.browCustomFactor);
    v("shadow_custom_factor", s.shadowCustomFactor);
    v("lash_custom_factor", s.lashCustomFactor);
    v("wocan_custom_factor", s.wocanCustomFactor);
    v("pupil_custom_factor", s.pupilCustomFactor);
    v("blush_custom_factor", s.blushCustomFactor);
    v("facial_custom_factor", s.facialCustomFactor);
    v("lip_custom_factor", s.lipCustomFactor);
    v("eye_close_threshold", s.eyeCloseThreshold);
    v("pupil_size_threshold", s.pupilSizeThreshold);
    v("lip_open_threshold", s.lipOpenThreshold);
}

template <typename V>
void reflect(V& v, BeautyCustomOption& s) {
    v("brightness_factor", s.brightnessFactor);
    v("auto_sharpness", s.autoSharpness);
}

template <typename V>
void reflect(V& v, MaterialRootConfig& s) {
    v(material_keys::kGroupEngineOption, s.engineOption);
    v(material_keys::kGroupUserInterface, s.userInterfaceOption);
    v(kBeautyConfigName, s.beautyConfig);
    v(kMakeupConfigName, s.makeupConfig);
    v(kFilterConfigName, s.filterConfig);
    v(kGroupFaceShapeCustom, s.faceShapeCustomOption);
    v(kGroupMakeupCustom, s.makeupCustomOption);
    v(kGroupBeautyCustom, s.beautyCustomOption);
}

template <typename V>
void reflect(V& v, BeautyEffectOption& s) {
    v("enable", s.enable);
    v("smoothness", s.smoothness);
    v("lightness", s.lightness);
    v("redness", s.redness);
    v(material_keys::kKeyContrast, s.contrast);
    v("sharpness", s.sharpness);
    v(material_keys::kKeyContrastStrength, s.contrastStrength);
}

template <typename V>
void reflect(V& v, FaceShapeBeautyOption& s) {
    v("enable", s.enable);
    v("style", s.style);
    v("intensity", s.intensity);
}

template <typename V>
void reflect(V& v, FaceShapeAreaOption& s) {
    v("area", s.area, kEnumKind);
    v("strength", s.strength);
}

template <typename V>
void reflect(V& v, FaceBuffingOption& s) {
    v("eye_pouch", s.eyePouch);
    v("brighten_eye", s.brightenEye);
    v("nasolabial_fold", s.nasolabialFold);
    v("whiten_teeth", s.whitenTeeth);
}

template <typename V>
void reflect(V& v, BeautyNodeConfig& s) {
    v(kGroupBeautyEffect, s.beautyEffectOption);
    v(kGroupFaceShapeBeauty, s.faceShapeBeautyOption);
    v(kGroupFaceShapeArea, s.faceShapeAreaOption);
    v(kGroupFaceBuffing, s.faceBuffingOption);
}

template <typename V>
void reflect(V& v, MakeupOptions& s) {
    v("enable_mu", s.enableMu);
    v("resPath", s.resPath);
    v("browStyle", s.browStyle);
    v("browColor", s.browColor);
    v("browStrength", s.browStrength);
    v("lashStyle", s.lashStyle);
    v("lashColor", s.lashColor);
    v("lashStrength", s.lashStrength);
    v("shadowStyle", s.shadowStyle);
    v("shadowStrength", s.shadowStrength);
    v("pupilStyle", s.pupilStyle);
    v("pupilStrength", s.pupilStrength);
    v("blushStyle", s.blushStyle);
    v("blushColor", s.blushColor);
    v("blushStrength", s.blushStrength);
    v("lipStyle", s.lipStyle);
    v("lipColor", s.lipColor);
    v("lipStrength", s.lipStrength);
    v(material_keys::kKeyFacialStyle, s.facialStyle);
    v(material_keys::kKeyFacialStrength, s.facialStrength);
    v(material_keys::kKeyWocanStyle, s.wocanStyle);
    v(material_keys::kKeyWocanStrength, s.wocanStrength);
}

template <typename V>
void reflect(V& v, FilterEffectOption& s) {
    v("enable", s.enable);
    v("path", s.path);
    v("strength", s.strength);
}

template <typename V>
void reflect(V& v, StyleMakeupOption& s) {
    v("styleIntensity", s.styleIntensity);
}

template <typename V>
void reflect(V& v, MakeupNodeConfig& s) {
    v(kGroupMakeup, s.makeupOptions);
    v(kGroupFilterEffect, s.filterEffectOption);
    v(kGroupStyleMakeup, s.styleMakeupOption);
}

template <typename V>
void reflect(V& v, FilterNodeConfig& s) {
    v(kGroupFilterEffect, s.filterEffectOption);
}

}  // namespace qel::video
