/*
 * Decides whether drawing uses low-end sizes, from a performance mode and, in mode 0 only, the
 * device class. Mode 0 with class 3 is not low-end, nor is mode 1 with class 1.
 */
#include "engine/low_end_device.h"

#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

namespace {

constexpr int kAutomaticMode = 0;
constexpr int kLowEndMode = 2;
constexpr int kLowEndDeviceMax = 2;

}  // namespace

bool isLowEndDevice(int performanceMode, int deviceClass) {
    if (performanceMode == kAutomaticMode) return deviceClass <= kLowEndDeviceMax;
    return performanceMode == kLowEndMode;
}

bool isLowEndDevice(const IEngineBase* engine) {
    // Without an engine this is mode 0 and class 0, which counts as low-end.
    if (engine == nullptr) return isLowEndDevice(kAutomaticMode, 0);
    return isLowEndDevice(
        engine->GetParameter(keys::engine_option::kGroup, keys::engine_option::kPerformanceMode).toInt(),
        engine->GetParameter(keys::engine::kGroup, keys::engine::kDevice).toInt());
}

}  // namespace qel::video
