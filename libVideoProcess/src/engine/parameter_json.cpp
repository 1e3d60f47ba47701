#include "engine/parameter_json.h"

#include "vistrel/ve_status.h"

#include <cfloat>
#include <cmath>

namespace qel::video::parameter_json {

int storeMember(IEngineBase& engine, IVideoProcessEngineObserver* observer, const std::string& group,
                const std::string& name, const rapidjson::Value& value) {
    VEValue stored;
    if (value.IsBool()) {
        stored = VEValue(value.GetBool());
    } else if (value.IsInt()) {
        stored = VEValue(value.GetInt());
    } else if (value.IsNumber()) {
        const double d = value.GetDouble();
        stored = std::fabs(d) <= static_cast<double>(FLT_MAX) ? VEValue(static_cast<float>(d)) : VEValue(d);
    } else if (value.IsString()) {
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
    if (!root.IsObject()) return;
    for (auto member = root.MemberBegin(); member != root.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        const rapidjson::Value& value = member->value;
        if (value.IsArray()) {
            for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
                storeMember(engine, observer, group, name + std::to_string(i), value[i]);
            }
        } else if (value.IsObject()) {
            for (auto inner = value.MemberBegin(); inner != value.MemberEnd(); ++inner) {
                const std::string innerName(inner->name.GetString(), inner->name.GetStringLength());
                storeMember(engine, observer, group, innerName, inner->value);
            }
        } else {
            storeMember(engine, observer, group, name, value);
        }
    }
}

int intMember(const rapidjson::Value& root, const char* name, int fallback) {
    if (!root.IsObject()) return fallback;
    auto it = root.FindMember(name);
    if (it == root.MemberEnd() || !it->value.IsInt()) return fallback;
    return it->value.GetInt();
}

}  // namespace qel::video::parameter_json
