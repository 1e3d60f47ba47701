#pragma once
// Decoding of the face network's anchor rows and greedy suppression.

#include <cstdint>
#include <vector>

#include "detector_image.h"
#include "letterbox.h"

namespace qel::face {

inline constexpr float kFaceNmsThreshold = 0.35f;
inline constexpr int32_t kFacePointCount = 5;

struct FaceAnchor {
    float x;       // grid column
    float y;       // grid row
    float stride;  // 8, 16 or 32 pixels
};

// For strides 8, 16, 32: every grid cell of the input, row-major: the
// network's output row order.
std::vector<FaceAnchor> makeFaceAnchors(int32_t inputWidth, int32_t inputHeight);

class FaceDecoder {
public:
    FaceDecoder(float scoreThreshold, std::vector<FaceAnchor> anchors);

    // Candidates of rows (count x 16) scoring at least the threshold, in frame
    // pixels, sorted by score, highest first. False when count differs from the
    // anchor table or a candidate is not finite; candidates() is then empty.
    bool decode(const Letterbox& box, uint32_t count, const float* rows);
    const std::vector<FaceRecord>& candidates() const { return candidates_; }

    // Greedy suppression of candidates() at IoU > nmsThreshold (pixel boxes,
    // +1 rule), appending the kept ones to faces in score order.
    void suppress(std::vector<FaceRecord>* faces);

    float scoreThreshold() const { return scoreThreshold_; }
    float nmsThreshold() const { return nmsThreshold_; }
    const std::vector<FaceAnchor>& anchors() const { return anchors_; }

private:
    float scoreThreshold_;
    float nmsThreshold_ = kFaceNmsThreshold;
    int32_t pointCount_ = kFacePointCount;
    std::vector<FaceAnchor> anchors_;
    std::vector<FaceRecord> candidates_;
    std::vector<uint8_t> marked_;
};

// Greedy suppression over candidates sorted by score: each kept candidate
// marks every later one whose pixel-box IoU with it is above nmsThreshold.
// marks is scratch.
void suppressFaces(const std::vector<FaceRecord>& candidates, float nmsThreshold, std::vector<uint8_t>* marks,
                   std::vector<FaceRecord>* faces);

// IoU of two pixel boxes {x0, y0, x1, y1} whose edges are both inside (+1 rule);
// 0 when they do not overlap.
float pixelBoxIoU(const float* a, const float* b);

}  // namespace qel::face
