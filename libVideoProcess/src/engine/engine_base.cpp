/*
 * Supplies the engines' shared clock and default behavior, and forwards parameter access to the
 * settings store made in the constructor. SetParameter does not call OnParameterChanged itself.
 */
#include "engine/engine_base.h"

#include <chrono>

namespace qel::video {

int64_t getCurrentTimeMs() {
    using namespace std::chrono;
    // Wall-clock time can be set back, so a difference of two readings may be negative.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

IEngineBase::IEngineBase() : settings(std::make_shared<VEConfigSetting>()) {}

IEngineBase::~IEngineBase() = default;

void IEngineBase::OnParameterChanged(const std::string& /*group*/) {}

uint16_t IEngineBase::GetAverageFps() { return 0; }

VEValue IEngineBase::GetParameter(const std::string& group, const std::string& key) const {
    return settings->get(group, key);
}

int IEngineBase::SetParameter(const std::string& group, const std::string& key, const VEValue& value) {
    return settings->set(group, key, value);
}

}  // namespace qel::video
