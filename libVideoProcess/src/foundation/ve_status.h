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

}  // namespace qel::video
