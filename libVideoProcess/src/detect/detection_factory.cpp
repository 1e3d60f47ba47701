/*
 * Creates the detector whose type and name both match. An allocation failure also ends in an empty
 * pointer, so callers cannot tell it from an unknown pair. New detectors start with enabled false.
 */
#include "detect/detection_factory.h"

#include <new>

#include "detect/brightness_detect_impl.h"
#include "detect/detector_names.h"
#include "detect/qel_face_detect_impl.h"

namespace qel::video {

std::shared_ptr<IDetectBase> DetectionFactory::create(int detectType, const std::string& name) {
    try {
        if (detectType == kDetectFace && name == kFaceDetectorName) return std::make_shared<QelFaceDetectImpl>();
        if (detectType == kDetectBrightness && name == kBrightnessDetectorName) {
            return std::make_shared<BrightnessDetectImpl>();
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

}  // namespace qel::video
