#pragma once
// Finds the faces of one frame: letterbox to 256 x 256, the compiled-in face
// network, anchor decoding and greedy suppression.

#include <memory>
#include <mutex>
#include <vector>

#include "detector_image.h"

namespace qel::face {

inline constexpr float kDefaultFaceScoreThreshold = 0.7f;

class FaceDetector {
public:
    FaceDetector();
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // Buffers, network and decoder; false only when the network cannot be
    // built (a later call tries again). The first threshold given stays.
    bool init(float scoreThreshold);

    // Empties faces, then fills them in descending score order. False for a
    // refused image, a detector without network, or a failed network run.
    bool detect(const DetectorImage* image, std::vector<FaceRecord>* faces);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
};

}  // namespace qel::face
