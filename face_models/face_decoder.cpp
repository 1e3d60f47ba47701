/*
 * Turns the raw rows of the face network into scored boxes and points in frame pixels, then thins
 * out overlapping ones. Each row is read against the anchor at the same index, so the anchor table
 * must match the network's output order and length. decode fills and sorts candidates_, and
 * suppress walks that list, so decode has to come first.
 */
#include "face_decoder.h"

#include <algorithm>
#include <cmath>

namespace qel::face {

namespace {

constexpr int kStrides[] = {8, 16, 32};
// Four box values, two scores and five x, y pairs: 4 + 2 + 10 = 16.
constexpr int kRowValues = 16;

enum RowField { kCx = 0, kCy = 1, kLogW = 2, kLogH = 3, kObjectness = 4, kClass = 5, kPoints = 6 };

bool allFinite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

float pixelArea(const float* b) { return (b[2] - b[0] + 1.0f) * (b[3] - b[1] + 1.0f); }

}  // namespace

std::vector<FaceAnchor> makeFaceAnchors(int32_t inputWidth, int32_t inputHeight) {
    std::vector<FaceAnchor> anchors;
    // A 256x256 input gives 32 * 32 + 16 * 16 + 8 * 8 = 1344 anchors.
    for (int s : kStrides) {
        const int rows = inputHeight / s, cols = inputWidth / s;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                anchors.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(s)});
    }
    return anchors;
}

FaceDecoder::FaceDecoder(float scoreThreshold, std::vector<FaceAnchor> anchors)
    : scoreThreshold_(scoreThreshold), anchors_(std::move(anchors)) {}

bool FaceDecoder::decode(const Letterbox& lb, uint32_t count, const float* rows) {
    candidates_.clear();
    if (rows == nullptr || count != anchors_.size()) return false;
    const float padX = static_cast<float>(lb.padX), padY = static_cast<float>(lb.padY), scale = lb.scale;
    for (uint32_t i = 0; i < count; ++i) {
        const float* r = rows + static_cast<size_t>(i) * kRowValues;
        const FaceAnchor& a = anchors_[i];
        const float s = a.stride;
        const float score = r[kClass] * r[kObjectness];
        // NaN compares false with the threshold and would not be skipped below. One such row
        // rejects the whole output.
        if (std::isnan(score)) {
            candidates_.clear();
            return false;
        }
        if (score < scoreThreshold_) continue;
        // At stride 8, column 10 and offset 0.5 the centre is 84; a log width of 0 gives 8 pixels,
        // so the box spans 80 to 88. With no padding and scale 0.5 that becomes 160 to 176 in the
        // frame.
        const float cx = (r[kCx] + a.x) * s, cy = (r[kCy] + a.y) * s;
        const float w = std::exp(r[kLogW]) * s, h = std::exp(r[kLogH]) * s;
        FaceRecord face;
        face.score = score;
        face.box = {(cx - 0.5f * w - padX) / scale, (cy - 0.5f * h - padY) / scale, (cx + 0.5f * w - padX) / scale,
                    (cy + 0.5f * h - padY) / scale};
        face.points.reserve(2 * pointCount_);
        for (int k = 0; k < pointCount_; ++k) {
            face.points.push_back(((a.x + r[kPoints + 2 * k]) * s - padX) / scale);
            face.points.push_back(((a.y + r[kPoints + 2 * k + 1]) * s - padY) / scale);
        }
        // exp can overflow to infinity, so the results are tested as well as the score. Rows under
        // the threshold never get this far.
        if (!std::isfinite(score) || !allFinite(face.box) || !allFinite(face.points)) {
            candidates_.clear();
            return false;
        }
        candidates_.push_back(std::move(face));
    }
    // Scores are finite by now, which the comparison needs to be a valid ordering.
    std::sort(candidates_.begin(), candidates_.end(),
              [](const FaceRecord& l, const FaceRecord& r) { return l.score > r.score; });
    return true;
}

float pixelBoxIoU(const float* a, const float* b) {
    const float iw = std::min(a[2], b[2]) - std::max(a[0], b[0]) + 1.0f;
    const float ih = std::min(a[3], b[3]) - std::max(a[1], b[1]) + 1.0f;
    if (!(iw > 0.0f && ih > 0.0f)) return 0.0f;
    const float inter = iw * ih;
    // Boxes {0, 0, 9, 9} and {5, 0, 14, 9} share 5 * 10 = 50 pixels, giving 50 / (100 + 100 - 50)
    // = 0.33, just under the default threshold of 0.35.
    return inter / (pixelArea(b) + pixelArea(a) - inter);
}

void suppressFaces(const std::vector<FaceRecord>& candidates, float nmsThreshold, std::vector<uint8_t>* marks,
                   std::vector<FaceRecord>* faces) {
    const size_t n = candidates.size();
    std::vector<uint8_t>& marked = *marks;
    marked.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // A suppressed candidate is passed over entirely, so it cannot suppress others in turn.
        if (marked[i]) continue;
        marked[i] = 1;
        for (size_t j = i + 1; j < n; ++j) {
            if (!marked[j] && pixelBoxIoU(candidates[i].box.data(), candidates[j].box.data()) > nmsThreshold)
                marked[j] = 1;
        }
        faces->push_back(candidates[i]);
    }
}

void FaceDecoder::suppress(std::vector<FaceRecord>* faces) {
    suppressFaces(candidates_, nmsThreshold_, &marked_, faces);
}

}  // namespace qel::face
