// The parser's side of the engine's settings store: applying the loaded
// configurations and reading the current values back before a save.

#include <cstring>
#include <string>

#include "engine/engine_base.h"
#include "engine/option_schema.h"
#include "vistrel/ve_status.h"
#include "material/engine_material_parser.h"

namespace qel::video {
namespace {

// Moves configuration values between the parser's fields and the engine's settings store, in both
// directions. Applying writes whole groups first and then announces each group through
// OnParameterChanged; syncFromEngine reads the same groups back into the same fields. The
// material's version number picks which keys and groups take part, and both directions use the
// same key filters, so what one writes the other looks up under the same name. The fields must
// already hold the material and its version before either direction runs.
bool sameKey(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// "contrast" is the level before version 200, "contrast_strength" from it on.
OptionKeyOf beautyEffectKeys(bool v200) {
    // The flag is captured by value, so the returned function stays valid after this call ends.
    // With v200 true, "contrast_strength" comes back unchanged and "contrast" gives null; with
    // false it is the reverse.
    return [v200](const char* key) -> const char* {
        if (sameKey(key, keys::beauty_effect::kContrast)) return v200 ? nullptr : key;
        if (sameKey(key, keys::beauty_effect::kContrastStrength)) return v200 ? key : nullptr;
        return key;
    };
}

// The four wocan and facial keys give null below version 200; other makeup keys pass through in
// both cases.
OptionKeyOf makeupOptionKeys(bool v200) {
    return [v200](const char* key) -> const char* {
        for (const char* gated : {keys::makeup::kWocanStyle, keys::makeup::kWocanStrength, keys::makeup::kFacialStyle,
                                  keys::makeup::kFacialStrength}) {
            if (sameKey(key, gated)) return v200 ? key : nullptr;
        }
        return key;
    };
}

}  // namespace

// Runs the engine parameters first, whatever the flags, then the selected nodes in the order
// beauty, makeup, filter. The first nonzero result stops the rest, and groups already written stay
// written. Flags of kNodeBeauty | kNodeFilter skip makeup; flags of 0 apply the engine parameters
// alone.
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
    engine->SetParameter(keys::engine::kGroup, keys::engine::kWorkRoot, VEValue(materialPath_));
    const std::pair<const char*, const char*> roots[] = {{keys::engine::kBeautyRoot, keys::material_node::kBeauty},
                                                         {keys::engine::kMakeupRoot, keys::material_node::kMakeup},
                                                         {keys::engine::kFilterRoot, keys::material_node::kFilter}};
    for (const auto& [key, nodeName] : roots) {
        const std::string directory = configPathForNode(nodeName);
        // A node without a usable directory points at the material itself.
        std::optional<std::string> full;
        // A name that would leave the material directory gives no value here, so it ends in the
        // same fallback as an empty one.
        if (!directory.empty()) full = nodeDirectoryUnder(materialPath_, directory);
        engine->SetParameter(keys::engine::kGroup, key, VEValue(full.value_or(materialPath_)));
    }
    // The encrypted flag describes the material's files, so its key maps to null while the other
    // options keep their names.
    storeGroup(*engine, keys::engine_option::kGroup, rootConfig_.engineOption, [](const char* key) -> const char* {
        return sameKey(key, keys::engine_option::kEncrypted) ? nullptr : key;
    });
    // Both notifications wait until the roots and the options are written, so a handler that reads
    // the store finds the new values of both groups.
    engine->OnParameterChanged(keys::engine_option::kGroup);
    engine->OnParameterChanged(keys::engine::kGroup);
    return kVeOk;
}

int EngineMaterialParser::applyBeautyConfig(IEngineBase* engine) {
    if (engine == nullptr) return kVeFailed;
    const bool v200 = versionNumber_ >= kMaterialVersion200;
    storeGroup(*engine, keys::beauty_effect::kGroup, beautyConfig_.beautyEffectOption, beautyEffectKeys(v200));
    // Below version 200 this group is not written, though its notification is still sent further
    // down.
    if (v200) storeGroup(*engine, keys::face_buffing::kGroup, beautyConfig_.faceBuffingOption);
    storeGroup(*engine, keys::face_shape_beauty::kGroup, beautyConfig_.faceShapeBeautyOption);
    storeGroup(*engine, keys::beauty_custom::kGroup, rootConfig_.beautyCustomOption);
    storeGroup(*engine, keys::face_shape_custom::kGroup, rootConfig_.faceShapeCustomOption);
    // Areas that are not positive leave whatever the store held for them.
    for (const FaceShapeAreaOption& area : beautyConfig_.faceShapeAreaOption) {
        if (area.area <= 0 || area.strength <= 0) continue;
        // The key is the area id in decimal and the value repeats the id: area 5 with strength 40
        // goes under "5" as the pair (5, 40). syncFromEngine looks areas up by the same key.
        engine->SetParameter(keys::face_shape_area::kGroup, std::to_string(area.area),
                             VEValue::makePair(area.area, area.strength));
    }
    // The custom beauty group has no effect of its own to notify.
    for (const char* group : {keys::beauty_effect::kGroup, keys::face_buffing::kGroup, keys::face_shape_beauty::kGroup,
                              keys::face_shape_custom::kGroup, keys::face_shape_area::kGroup}) {
        engine->OnParameterChanged(group);
    }
    return kVeOk;
}

int EngineMaterialParser::applyMakeupConfig(IEngineBase* engine) {
    if (engine == nullptr) return kVeFailed;
    const bool v200 = versionNumber_ >= kMaterialVersion200;
    storeGroup(*engine, keys::makeup::kGroup, makeupConfig_.makeupOptions, makeupOptionKeys(v200));
    // Two structures share the style makeup group: the filter options go through styleFilterKey,
    // the style options under their own keys. syncFromEngine must use the same mapping to read
    // them back.
    storeGroup(*engine, keys::style_makeup::kGroup, makeupConfig_.filterEffectOption, styleFilterKey);
    storeGroup(*engine, keys::style_makeup::kGroup, makeupConfig_.styleMakeupOption);
    storeGroup(*engine, keys::makeup_custom::kGroup, rootConfig_.makeupCustomOption);
    for (const char* group : {keys::makeup::kGroup, keys::makeup_custom::kGroup, keys::style_makeup::kGroup}) {
        engine->OnParameterChanged(group);
    }
    return kVeOk;
}

int EngineMaterialParser::applyFilterConfig(IEngineBase* engine) {
    if (engine == nullptr) return kVeFailed;
    storeGroup(*engine, keys::filter_effect::kGroup, filterConfig_.filterEffectOption);
    engine->OnParameterChanged(keys::filter_effect::kGroup);
    return kVeOk;
}

// Absent keys read as zero, as the store's conversions give them.
int EngineMaterialParser::syncFromEngine(IEngineBase* engine) {
    // Held to the end because the fields are overwritten group by group. The mutex is not
    // recursive, so a caller must not already hold it, nor may the engine's getters call back into
    // an operation that takes it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (engine == nullptr) return kVeFailed;
    const bool v200 = versionNumber_ >= kMaterialVersion200;
    readGroupOrZero(*engine, keys::beauty_effect::kGroup, beautyConfig_.beautyEffectOption, beautyEffectKeys(v200));
    // For older materials the face buffing fields keep the values they had before the sync.
    if (v200) readGroupOrZero(*engine, keys::face_buffing::kGroup, beautyConfig_.faceBuffingOption);
    readGroupOrZero(*engine, keys::face_shape_beauty::kGroup, beautyConfig_.faceShapeBeautyOption);
    readGroupOrZero(*engine, keys::beauty_custom::kGroup, rootConfig_.beautyCustomOption);
    readGroupOrZero(*engine, keys::face_shape_custom::kGroup, rootConfig_.faceShapeCustomOption);

    std::vector<FaceShapeAreaOption>& areas = beautyConfig_.faceShapeAreaOption;
    // The list is rebuilt from the store alone, in the order of the version's id table, so an area
    // whose id is not in that table drops out.
    areas.clear();
    const auto readAreas = [&](const auto& ids) {
        for (const int id : ids) {
            const VEValue value = engine->GetParameter(keys::face_shape_area::kGroup, std::to_string(id));
            int area = 0;
            int strength = 0;
            // Checked before unpacking, so an entry that is not a pair of ints is skipped instead
            // of being converted.
            if (value.keyType() != VEValue::kInt || value.valueType() != VEValue::kInt) continue;
            // A stored pair (5, 0) adds no entry, matching the apply side, which does not write
            // areas or strengths below 1.
            if (!value.toPair(area, strength) || area < 1 || strength < 1) continue;
            areas.push_back({area, strength});
        }
    };
    if (v200) {
        readAreas(kFaceShapeAreaIdsV200);
    } else {
        readAreas(kFaceShapeAreaIdsV100);
    }

    readGroupOrZero(*engine, keys::makeup::kGroup, makeupConfig_.makeupOptions, makeupOptionKeys(v200));
    readGroupOrZero(*engine, keys::style_makeup::kGroup, makeupConfig_.filterEffectOption, styleFilterKey);
    readGroupOrZero(*engine, keys::style_makeup::kGroup, makeupConfig_.styleMakeupOption);
    readGroupOrZero(*engine, keys::makeup_custom::kGroup, rootConfig_.makeupCustomOption);
    readGroupOrZero(*engine, keys::filter_effect::kGroup, filterConfig_.filterEffectOption);
    return kVeOk;
}

}  // namespace qel::video
