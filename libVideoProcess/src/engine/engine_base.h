#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/ve_config_setting.h"
#include "vistrel/ve_value.h"
#include "vistrel/i_video_process_engine_observer.h"

namespace qel::video {

// Wall-clock milliseconds since 1970: the clock of cost logs and of the
// automatic low-light switch.
int64_t getCurrentTimeMs();

// Base of the processing engines: the caller's observer and the engine's own
// settings store, which its effects share.
class IEngineBase {
public:
    IEngineBase();
    virtual ~IEngineBase();

    virtual void OnParameterChanged(const std::string& group);
    virtual uint16_t GetAverageFps();

    VEValue GetParameter(const std::string& group, const std::string& key) const;
    int SetParameter(const std::string& group, const std::string& key, const VEValue& value);

    IVideoProcessEngineObserver* observer = nullptr;
    std::shared_ptr<VEConfigSetting> settings;
};

}  // namespace qel::video
