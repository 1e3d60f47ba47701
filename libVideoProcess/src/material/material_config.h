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
#include "gpu_implement/gl/effect/effect_gpu_filter_options.h"
#include "gpu_implement/gl/effect/effect_makeup_options.h"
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

struct MaterialRootConfig {
    EngineOption engineOption;
    // Node names -> directories relative to the material directory.
    std::unordered_map<std::string, std::string> userInterfaceOption;
    std::string beautyConfig;
    std::string makeupConfig;
    std::string filterConfig;
    FaceShapeCustomOption faceShapeCustomOption;
    MakeupCustomOption makeupCustomOption = MakeupCustomOption::kMaterialDefaults;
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

struct MakeupNodeConfig {
    MakeupOptions makeupOptions;
    FilterEffectOption filterEffectOption;
    StyleMakeupOption styleMakeupOption = StyleMakeupOption::kMaterialDefaults;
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
