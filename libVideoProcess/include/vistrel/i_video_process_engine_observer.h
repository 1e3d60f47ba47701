#pragma once

#include <memory>

#include "vistrel/meta_data_info.h"
#include "vistrel/ve_status.h"

namespace qel::video {

// Implemented by the engine's caller. Every callback runs on the thread of the
// engine call that caused it.
class IVideoProcessEngineObserver {
public:
    virtual ~IVideoProcessEngineObserver() = default;
    virtual void onInitialized(int code) = 0;
    // kind: an ObserverLogKind.
    virtual void onLog(int kind, const char* text) = 0;
    virtual void onDetectResult(int result, int detectType, const std::shared_ptr<IMetaDataInfo>& info, int costMs) = 0;
    virtual void onEffectProcessed(int result, int publicEffectId, int costMs) = 0;
    virtual void onFrameProcessed(int result) = 0;
};

}  // namespace qel::video
