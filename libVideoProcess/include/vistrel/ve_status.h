#pragma once

namespace qel::video {

// Status codes of the engine, the effects, frames and detectors. Plain ints on
// the interface; -2, -8 and -10 are not used.
enum VeStatus : int {
    kVeOk = 0,
    kVeFailed = -1,
    kVeNotInitialized = -3,
    kVeNotReady = -4,  // not ready, or disabled
    kVeUnsupported = -5,
    kVeBadArgument = -6,
    kVeBadJson = -7,
    kVeWrongMaterial = -9,  // an effect-node command names another material, or a node without directory
    kVeAlreadyInitialized = -11,
};

// Draw results besides the status codes: the effect chose not to draw.
inline constexpr int kEffectSkipped = 1;

// The kind argument of IVideoProcessEngineObserver::onLog.
enum ObserverLogKind : int {
    kObserverLogInfo = 0,
    kObserverLogError = 1,
    kObserverLogParameterEcho = 2,  // echo of setParameter
    kObserverLogCommandEcho = 3,    // echo of extraCommand
};

}  // namespace qel::video
