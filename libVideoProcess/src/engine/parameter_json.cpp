/*
 * Turns parsed JSON into typed settings of an engine's store, and words the complaints about
 * settings that do not fit. storeGenericGroup walks a group's root object and passes each setting
 * to storeMember, which picks the stored kind from the JSON kind alone and does not look at the
 * option schema. memberProblem, with takesText and valueText, only builds text and stores nothing,
 * so checking a document and storing it are independent steps.
 */
#include "engine/parameter_json.h"

#include <cfloat>
#include <cmath>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "vistrel/ve_status.h"

namespace qel::video::parameter_json {

int storeMember(IEngineBase& engine, IVideoProcessEngineObserver* observer, const std::string& group,
                const std::string& name, const rapidjson::Value& value) {
    VEValue stored;
    if (value.IsBool()) {
        stored = VEValue(value.GetBool());
    } else if (value.IsInt()) {
        // IsInt holds only for whole numbers written without a fraction that fit 32 bits; 1.0 and
        // 3000000000 go on to the next branch and are stored as floats.
        stored = VEValue(value.GetInt());
    } else if (value.IsNumber()) {
        const double d = value.GetDouble();
        // The range is tested before the cast, because converting a double outside float's range
        // is undefined in C++. 1e39, for example, stays a double.
        stored = std::fabs(d) <= static_cast<double>(FLT_MAX) ? VEValue(static_cast<float>(d)) : VEValue(d);
    } else if (value.IsString()) {
        // The length is passed along, so a text with a NUL inside is stored whole.
        stored = VEValue(std::string_view(value.GetString(), value.GetStringLength()));
    } else {
        if (observer != nullptr) {
            const std::string text = "setParameter failed, unkown value type found, name: " + name +
                                     ", type: " + std::to_string(static_cast<int>(value.GetType()));
            observer->onLog(kObserverLogError, text.c_str());
        }
        return kVeBadArgument;
    }
    return engine.SetParameter(group, name, stored);
}

void storeGenericGroup(IEngineBase& engine, IVideoProcessEngineObserver* observer, const std::string& group,
                       const rapidjson::Value& root) {
    forEachGroupMember(root, [&](const std::string& name, const rapidjson::Value& value) {
        storeMember(engine, observer, group, name, value);
    });
}

namespace {

std::string rangeNumberText(double value) {
    // Whole bounds print without a fraction, as in 0..1, and the 1e15 limit keeps the cast within
    // long long.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    return option_detail::defaultText(static_cast<float>(value));
}

}  // namespace

std::string takesText(const OptionKeyInfo& key) {
    std::string text = key.type == OptionType::kInt ? "an " : "a ";
    text += optionTypeName(key.type);
    if (key.range) text += " in " + rangeNumberText(key.range->min) + ".." + rangeNumberText(key.range->max);
    return text;
}

std::string valueText(const rapidjson::Value& value) {
    constexpr size_t kLongest = 80;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    // The limit counts bytes of the JSON text, a string's quotes included; a longer text comes
    // back as 80 bytes and the dots.
    if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
    return text;
}

std::string memberProblem(const std::vector<OptionKeyInfo>& keys, const std::string& name,
                          const rapidjson::Value& value) {
    const OptionKeyInfo* named = nullptr;
    std::string problem;
    // Several entries may share a name. The value passes as soon as one of them takes it;
    // otherwise the first entry's reason is reported, so named and problem belong to the same
    // entry.
    for (const OptionKeyInfo& key : keys) {
        if (key.name != name) continue;
        const std::string why = optionValueProblem(key, value);
        if (why.empty()) return {};
        if (named == nullptr) {
            named = &key;
            problem = why;
        }
    }
    if (named == nullptr) {
        std::string known;
        for (const OptionKeyInfo& key : keys) {
            // Names are searched with their quotes, so "level" does not count as listed because
            // "level2" is.
            if (known.find("\"" + key.name + "\"") != std::string::npos) continue;
            known += (known.empty() ? "\"" : ", \"") + key.name + "\"";
        }
        return "no effect takes the key \"" + name + "\" (value " + valueText(value) + "); the keys: " + known;
    }
    return "\"" + name + "\" = " + valueText(value) + ": " + problem + "; it takes " + takesText(*named);
}

int intMember(const rapidjson::Value& root, const char* name, int fallback) {
    // FindMember may only be called on an object, so the kind is tested first.
    if (!root.IsObject()) return fallback;
    auto it = root.FindMember(name);
    if (it == root.MemberEnd() || !it->value.IsInt()) return fallback;
    return it->value.GetInt();
}

}  // namespace qel::video::parameter_json
