#pragma once

#include <memory>

#include "vistrel/meta_data_info.h"

namespace qel::video {

// Implemented by the engine's caller. Every callback runs on the thread of the
// engine call that caused it.
class IVideoProcessEngineObserver {
public:
    virtual ~IVideoProcessEngineObserver() = default;
    virtual void onInitialized(int code) = 0;
    // kind: 0 information, 1 error, 2 echo of setParameter, 3 echo of extraCommand.
    virtual void onLog(int kind, const char* text) = 0;
    virtual void onDetectResult(int result, int detectType, const std::shared_ptr<IMetaDataInfo>& info, int costMs) = 0;
    virtual void onEffectProcessed(int result, int publicEffectId, int costMs) = 0;
    virtual void onFrameProcessed(int result) = 0;
};

}  // namespace qel::video
