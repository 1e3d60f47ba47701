#pragma once

#include <string>

#include <rapidjson/document.h>

#include "engine/engine_base.h"

namespace qel::video {

// Turns JSON values of setParameter into typed settings.
namespace parameter_json {

// Stores one JSON value under (group, name): bool, int (fits 32 bits), float
// (within the float range), double, or string. Other kinds are reported to the
// observer and give -6.
int storeMember(IEngineBase& engine, IVideoProcessEngineObserver* observer, const std::string& group,
                const std::string& name, const rapidjson::Value& value);

// Every member of an option group's root object: arrays as name + index,
// objects one level deep under their members' own names. Failures of single
// members are reported by storeMember and do not stop the loop.
void storeGenericGroup(IEngineBase& engine, IVideoProcessEngineObserver* observer, const std::string& group,
                       const rapidjson::Value& root);

// The int member name of an object, or fallback when absent or not an int.
int intMember(const rapidjson::Value& root, const char* name, int fallback);

}  // namespace parameter_json
}  // namespace qel::video
