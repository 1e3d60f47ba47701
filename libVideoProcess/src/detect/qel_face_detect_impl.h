#pragma once

#include "detect/face_detect_base.h"

namespace qel::video {

// Placeholder face detector: accepts frames and finds nothing. Faces come from
// the host layer's landmark step instead.
class QelFaceDetectImpl : public FaceDetectBase {
public:
    QelFaceDetectImpl();

    void Release() override {}
    int Process(int format, int width, int height, const uint8_t* data, int size, int stride) override;
    std::shared_ptr<IMetaDataInfo> GetResult() override { return result_; }

private:
    std::shared_ptr<IMetaDataInfo> result_;
};

}  // namespace qel::video
