/*
 * Accepts any frame with a non-null data pointer, whatever enabled and the sizes say, and leaves
 * the result pointer empty.
 */
#include "detect/qel_face_detect_impl.h"

#include "detect/detector_names.h"
#include "vistrel/ve_status.h"

namespace qel::video {

QelFaceDetectImpl::QelFaceDetectImpl() : FaceDetectBase(kFaceDetectorName) {}

int QelFaceDetectImpl::Process(int /*format*/, int /*width*/, int /*height*/, const uint8_t* data, int /*size*/,
                               int /*stride*/) {
    return data != nullptr ? kVeOk : kVeBadArgument;
}

}  // namespace qel::video
