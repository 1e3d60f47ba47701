/*
 * Fixes the detection type to face, leaving derived detectors to supply their name.
 */
#pragma once

#include "detect/i_detect_base.h"

namespace qel::video {

class FaceDetectBase : public IDetectBase {
public:
    explicit FaceDetectBase(std::string detectorName) : IDetectBase(kDetectFace, std::move(detectorName)) {}
};

}  // namespace qel::video
