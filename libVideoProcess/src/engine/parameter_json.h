#pragma once

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "engine/engine_base.h"
#include "engine/option_schema.h"

namespace qel::video {

// Turns JSON values of setParameter into typed settings.
namespace parameter_json {

// Stores one JSON value under (group, name): bool, int (fits 32 bits), float
// (within the float range), double, or string. Other kinds are reported to the
// observer and give -6.
int storeMember(IEngineBase& engine, IVideoProcessEngineObserver* observer, const std::string& group,
                const std::string& name, const rapidjson::Value& value);

// Calls visit(name, value) for every setting an option group's root object
// gives, in document order: arrays as name + index, objects one level deep
// under their members' own names, other members under their names.
template <typename Visit>
void forEachGroupMember(const rapidjson::Value& root, Visit&& visit) {
    if (!root.IsObject()) return;
    for (auto member = root.MemberBegin(); member != root.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        const rapidjson::Value& value = member->value;
        if (value.IsArray()) {
            for (rapidjson::SizeType i = 0; i < value.Size(); ++i) visit(name + std::to_string(i), value[i]);
        } else if (value.IsObject()) {
            for (auto inner = value.MemberBegin(); inner != value.MemberEnd(); ++inner) {
                visit(std::string(inner->name.GetString(), inner->name.GetStringLength()), inner->value);
            }
        } else {
            visit(name, value);
        }
    }
}

// Every member of an option group's root object, as forEachGroupMember gives
// them. Failures of single members are reported by storeMember and do not
// stop the loop.
void storeGenericGroup(IEngineBase& engine, IVideoProcessEngineObserver* observer, const std::string& group,
                       const rapidjson::Value& root);

// "a float in 0..1", "an int", "a text": what the key takes.
std::string takesText(const OptionKeyInfo& key);

// The value as compact JSON text, long texts cut.
std::string valueText(const rapidjson::Value& value);

// What is wrong with the setting (name, value) of a group whose effects take
// keys: the key is unknown, or no key of that name takes the value. Empty when
// it fits one of them.
std::string memberProblem(const std::vector<OptionKeyInfo>& keys, const std::string& name,
                          const rapidjson::Value& value);

// The int member name of an object, or fallback when absent or not an int.
int intMember(const rapidjson::Value& root, const char* name, int fallback);

}  // namespace parameter_json
}  // namespace qel::video
