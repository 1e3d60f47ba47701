// The parser's side of the engine's settings store: applying the loaded
// configurations and reading the current values back before a save.

#include <cstring>
#include <functional>
#include <string>

#include "engine/engine_base.h"
#include "foundation/ve_status.h"
#include "material/engine_material_parser.h"

namespace qel::video {
namespace {

using namespace material_keys;

// The stored key of a configuration member, or null when the member is not stored.
using KeyOf = std::function<const char*(const char* key)>;

bool sameKey(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Writes the members of one configuration object to one group.
struct GroupWriter {
    IEngineBase& engine;
    const char* group;
    const KeyOf& keyOf;

    void operator()(const char* key, const bool& field) { put(key, VEValue(field)); }
    void operator()(const char* key, const float& field) { put(key, VEValue(field)); }
    void operator()(const char* key, const int32_t& field) { put(key, VEValue(static_cast<int>(field))); }
    void operator()(const char* key, const int32_t& field, EnumKind) { put(key, VEValue(static_cast<int>(field))); }
    void operator()(const char* key, const std::string& field) { put(key, VEValue(field)); }

    void put(const char* key, const VEValue& value) {
        if (const char* stored = keyOf ? keyOf(key) : key) engine.SetParameter(group, stored, value);
    }
};

// Reads one group back into a configuration object, with the store's
// conversions: another stored kind, or an absent key, reads as zero.
struct GroupReader {
    const IEngineBase& engine;
    const char* group;
    const KeyOf& keyOf;

    void operator()(const char* key, bool& field) {
        get(key, [&](const VEValue& v) { field = v.toBool(); });
    }
    void operator()(const char* key, float& field) {
        get(key, [&](const VEValue& v) { field = v.toFloat(); });
    }
    void operator()(const char* key, int32_t& field) {
        get(key, [&](const VEValue& v) { field = v.toInt(); });
    }
    void operator()(const char* key, int32_t& field, EnumKind) {
        get(key, [&](const VEValue& v) { field = v.toInt(); });
    }
    void operator()(const char* key, std::string& field) {
        get(key, [&](const VEValue& v) { field = v.toString(); });
    }

    template <typename Assign>
    void get(const char* key, Assign assign) {
        if (const char* stored = keyOf ? keyOf(key) : key) assign(engine.GetParameter(group, stored));
    }
};

template <typename S>
void storeGroup(IEngineBase& engine, const char* group, S& s, const KeyOf& keyOf = {}) {
    GroupWriter writer{engine, group, keyOf};
    reflect(writer, s);
}

template <typename S>
void loadGroup(const IEngineBase& engine, const char* group, S& s, const KeyOf& keyOf = {}) {
    GroupReader reader{engine, group, keyOf};
    reflect(reader, s);
}

// "contrast" is the level before version 200, "contrast_strength" from it on.
KeyOf beautyEffectKeys(bool v200) {
    return [v200](const char* key) -> const char* {
        if (sameKey(key, kKeyContrast)) return v200 ? nullptr : key;
        if (sameKey(key, kKeyContrastStrength)) return v200 ? key : nullptr;
        return key;
    };
}

KeyOf makeupOptionKeys(bool v200) {
    return [v200](const char* key) -> const char* {
        for (const char* gated : {kKeyWocanStyle, kKeyWocanStrength, kKeyFacialStyle, kKeyFacialStrength}) {
            if (sameKey(key, gated)) return v200 ? key : nullptr;
        }
        return key;
    };
}

// The makeup node's filter is stored under the style group, with its own key names.
const KeyOf& styleFilterKeys() {
    static const KeyOf keys = [](const char* key) -> const char* {
        if (sameKey(key, "enable")) return kKeyStyleFilterEnable;
        if (sameKey(key, "path")) return kKeyStyleFilterPath;
        if (sameKey(key, "strength")) return kKeyStyleFilterStrength;
        return nullptr;
    };
    return keys;
}

}  // namespace

int EngineMaterialParser::applyToEngine(IEngineBase* engine, int nodeFlags) {
    if (const int r = applyEngineParam(engine); r != 0) return r;
    int r = 0;
    if (r == 0 && (nodeFlags & kNodeBeauty)) r = applyBeautyConfig(engine);
    if (r == 0 && (nodeFlags & kNodeMakeup)) r = applyMakeupConfig(engine);
    if (r == 0 && (nodeFlags & kNodeFilter)) r = applyFilterConfig(engine);
    return r;
}

int EngineMaterialParser::applyEngineParam(IEngineBase* engine) {
    if (engine == nullptr) return kVeFailed;
    engine->SetParameter(kGroupEngine, kKeyWorkRoot, VEValue(materialPath_));
    const std::pair<const char*, const char*> roots[] = {
        {kKeyBeautyRoot, kBeautyConfigName}, {kKeyMakeupRoot, kMakeupConfigName}, {kKeyFilterRoot, kFilterConfigName}};
    for (const auto& [key, nodeName] : roots) {
        const std::string directory = configPathForNode(nodeName);
        // A node without a usable directory points at the material itself.
        std::optional<std::string> full;
        if (!directory.empty()) full = nodeDirectoryUnder(materialPath_, directory);
        engine->SetParameter(kGroupEngine, key, VEValue(full.value_or(materialPath_)));
    }
    storeGroup(*engine, kGroupEngineOption, rootConfig_.engineOption,
               [](const char* key) -> const char* { return sameKey(key, "encrypted") ? nullptr : key; });
    engine->OnParameterChanged(kGroupEngineOption);
    engine->OnParameterChanged(kGroupEngine);
    return kVeOk;
}

int EngineMaterialParser::applyBeautyConfig(IEngineBase* engine) {
    if (engine == nullptr) return kVeFailed;
    const bool v200 = versionNumber_ >= kMaterialVersion200;
    storeGroup(*engine, kGroupBeautyEffect, beautyConfig_.beautyEffectOption, beautyEffectKeys(v200));
    if (v200) storeGroup(*engine, kGroupFaceBuffing, beautyConfig_.faceBuffingOption);
    storeGroup(*engine, kGroupFaceShapeBeauty, beautyConfig_.faceShapeBeautyOption);
    storeGroup(*engine, kGroupBeautyCustom, rootConfig_.beautyCustomOption);
    storeGroup(*engine, kGroupFaceShapeCustom, rootConfig_.faceShapeCustomOption);
    // Areas that are not positive leave whatever the store held for them.
    for (const FaceShapeAreaOption& area : beautyConfig_.faceShapeAreaOption) {
        if (area.area <= 0 || area.strength <= 0) continue;
        engine->SetParameter(kGroupFaceShapeArea, std::to_string(area.area),
                             VEValue::makePair(area.area, area.strength));
    }
    // The custom beauty group has no effect of its own to notify.
    for (const char* group :
         {kGroupBeautyEffect, kGroupFaceBuffing, kGroupFaceShapeBeauty, kGroupFaceShapeCustom, kGroupFaceShapeArea}) {
        engine->OnParameterChanged(group);
    }
    return kVeOk;
}

int EngineMaterialParser::applyMakeupConfig(IEngineBase* engine) {
    if (engine == nullptr) return kVeFailed;
    const bool v200 = versionNumber_ >= kMaterialVersion200;
    storeGroup(*engine, kGroupMakeup, makeupConfig_.makeupOptions, makeupOptionKeys(v200));
    storeGroup(*engine, kGroupStyleMakeup, makeupConfig_.filterEffectOption, styleFilterKeys());
    storeGroup(*engine, kGroupStyleMakeup, makeupConfig_.styleMakeupOption);
    storeGroup(*engine, kGroupMakeupCustom, rootConfig_.makeupCustomOption);
    for (const char* group : {kGroupMakeup, kGroupMakeupCustom, kGroupStyleMakeup}) {
        engine->OnParameterChanged(group);
    }
    return kVeOk;
}

int EngineMaterialParser::applyFilterConfig(IEngineBase* engine) {
    if (engine == nullptr) return kVeFailed;
    storeGroup(*engine, kGroupFilterEffect, filterConfig_.filterEffectOption);
    engine->OnParameterChanged(kGroupFilterEffect);
    return kVeOk;
}

int EngineMaterialParser::syncFromEngine(IEngineBase* engine) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (engine == nullptr) return kVeFailed;
    const bool v200 = versionNumber_ >= kMaterialVersion200;
    loadGroup(*engine, kGroupBeautyEffect, beautyConfig_.beautyEffectOption, beautyEffectKeys(v200));
    if (v200) loadGroup(*engine, kGroupFaceBuffing, beautyConfig_.faceBuffingOption);
    loadGroup(*engine, kGroupFaceShapeBeauty, beautyConfig_.faceShapeBeautyOption);
    loadGroup(*engine, kGroupBeautyCustom, rootConfig_.beautyCustomOption);
    loadGroup(*engine, kGroupFaceShapeCustom, rootConfig_.faceShapeCustomOption);

    std::vector<FaceShapeAreaOption>& areas = beautyConfig_.faceShapeAreaOption;
    areas.clear();
    const auto readAreas = [&](const auto& ids) {
        for (const int id : ids) {
            const VEValue value = engine->GetParameter(kGroupFaceShapeArea, std::to_string(id));
            int area = 0;
            int strength = 0;
            if (value.keyType() != VEValue::kInt || value.valueType() != VEValue::kInt) continue;
            if (!value.toPair(area, strength) || area < 1 || strength < 1) continue;
            areas.push_back({area, strength});
        }
    };
    if (v200) {
        readAreas(kFaceShapeAreaIdsV200);
    } else {
        readAreas(kFaceShapeAreaIdsV100);
    }

    loadGroup(*engine, kGroupMakeup, makeupConfig_.makeupOptions, makeupOptionKeys(v200));
    loadGroup(*engine, kGroupStyleMakeup, makeupConfig_.filterEffectOption, styleFilterKeys());
    loadGroup(*engine, kGroupStyleMakeup, makeupConfig_.styleMakeupOption);
    loadGroup(*engine, kGroupMakeupCustom, rootConfig_.makeupCustomOption);
    loadGroup(*engine, kGroupFilterEffect, filterConfig_.filterEffectOption);
    return kVeOk;
}

}  // namespace qel::video
