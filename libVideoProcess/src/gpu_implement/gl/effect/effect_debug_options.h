#pragma once

// The debug group's landmark view, which the face-shape and makeup effects read.

#include "vistrel/parameter_keys.h"

namespace qel::video {

struct LandmarkDebugOption {
    bool showLandmark = false;  // the landmarks drawn as dots
    bool operator==(const LandmarkDebugOption&) const = default;
};

template <typename V>
void reflect(V& v, LandmarkDebugOption& s) {
    v(keys::debug::kShowLandmark, s.showLandmark);
}

}  // namespace qel::video
