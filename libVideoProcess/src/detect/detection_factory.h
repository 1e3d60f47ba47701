#pragma once

#include <memory>
#include <string>

#include "detect/i_detect_base.h"

namespace qel::video {

class DetectionFactory {
public:
    // A new detector for the type and exact name, or empty for any other pair.
    static std::shared_ptr<IDetectBase> create(int detectType, const std::string& name);
};

}  // namespace qel::video
