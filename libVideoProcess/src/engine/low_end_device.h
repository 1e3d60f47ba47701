#pragma once

namespace qel::video {

class IEngineBase;

// The narrowest face and makeup mask the effects draw, on any device.
inline constexpr int kMinMaskWidth = 360;

// Whether masks and blurs are drawn at their low-end size. A material's
// performance mode decides; mode 0 leaves it to the host's device class,
// where 2 or less is low-end. Mode 2 is low-end, every other mode is not.
bool isLowEndDevice(int performanceMode, int deviceClass);

// The same rule over the engine's settings ("engine_option"/"performance_mode"
// and "engine_param"/"device"); absent values, or no engine, read 0.
bool isLowEndDevice(const IEngineBase* engine);

}  // namespace qel::video
