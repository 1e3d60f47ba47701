/*
 * Finds faces in I420 pictures, follows them from frame to frame and writes them as text members
 * of a JSON object. processFrame checks the host's buffer and wraps its planes for track, which
 * either runs the face detector or updates the stored faces through the landmark detector.
 * buildResultJson later turns the stored points into the axes of the rotated frame. init has to
 * make both detectors first, otherwise frames are ignored. The stored faces and the last picture
 * size are shared by all these steps without a lock, so calls on one holder must not overlap.
 */
#include "face_landmark_holder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "decimal_text.h"
#include "vistrel/internal/i420_size.h"
#include "vistrel/parameter_keys.h"
#include "json_document.h"

namespace qel::ext {
namespace {

constexpr float kCoveredFaceScore = 0.75f;
constexpr float kCoveredLipScore = 0.8f;
// The ends are exclusive: points 0 to 83 count toward the covered face and 84 to 103 toward the
// covered lips.
constexpr int kFacePointEnd = 84;
constexpr int kLipPointEnd = 104;
constexpr int kCoveredFaceCount = 55;
constexpr int kCoveredLipCount = 7;

// Appends value + 0.5 truncated toward zero and a blank; false for a value
// that has no int32 form.
bool appendRounded(std::string* text, float value) {
    // 12.6 becomes 13.1 and prints as 13; -2.6 becomes -2.1 and prints as -2.
    const float shifted = value + 0.5f;
    // Casting a float outside int32 is undefined, so the test comes first. 2147483647 has no exact
    // float form, hence the excluded bound one above it.
    if (!std::isfinite(shifted) || shifted <= -2147483648.0f || shifted >= 2147483648.0f) return false;
    appendDecimal(text, static_cast<int32_t>(shifted));
    text->push_back(' ');
    return true;
}

}  // namespace

int64_t i420Bytes(int32_t w, int32_t h) { return w <= 0 || h <= 0 ? 0 : video::i420FrameSize(w, h); }

// Detectors that exist are kept and initialised again. Both run even when the first fails, and
// both stay in place after a failure.
bool FaceLandmarkHolder::init() {
    if (!faceDetector_) faceDetector_ = std::make_shared<face::FaceDetector>();
    if (!landmarkDetector_) landmarkDetector_ = std::make_shared<face::LandmarkDetector>();
    const bool faceOk = faceDetector_->init(kFaceScoreThreshold);
    const bool landmarkOk = landmarkDetector_->init();
    return faceOk && landmarkOk;
}

void FaceLandmarkHolder::releaseDetectors() {
    faceDetector_.reset();
    landmarkDetector_.reset();
}

void FaceLandmarkHolder::processFrame(const HostFrameDescription* frame, bool useYuvBuffer) {
    // Leaving here keeps the stored faces, unlike a refused picture below. data must be set even
    // when the planes come from yuvData.
    if (!frame || !frame->data || !faceDetector_ || !landmarkDetector_) return;
    const auto* pixels = static_cast<const uint8_t*>(useYuvBuffer ? frame->yuvData : frame->data);
    const int32_t format = useYuvBuffer ? frame->yuvFormat : frame->format;
    const int64_t size = useYuvBuffer ? frame->yuvSize : frame->size;
    const int32_t w = frame->width, h = frame->height;
    const int64_t needed = i420Bytes(w, h);
    if (!pixels || format != kHostFormatI420 || needed == 0 || size < needed) {
        faces_.clear();
        return;
    }
    const int32_t cw = video::i420ChromaExtent(w), ch = video::i420ChromaExtent(h);
    face::DetectorImage image;
    image.data[0] = pixels;
    // The planes follow each other without padding, so each stride equals its width. At 640 x 480
    // the second plane starts at byte 307200 and the third at 384000. The 64-bit products keep
    // large sizes from overflowing.
    image.data[1] = pixels + int64_t{w} * h;
    image.data[2] = image.data[1] + int64_t{cw} * ch;
    image.width[0] = w;
    image.width[1] = image.width[2] = cw;
    image.height[0] = h;
    image.height[1] = image.height[2] = ch;
    image.stride[0] = w;
    image.stride[1] = image.stride[2] = cw;
    image.format = face::kImageFormatI420;
    track(&image);
}

// Gathers the points in lists parallel to faces_, has them smoothed in place and moves them back
// by index. The lists must therefore keep one entry per face, in the same order.
void FaceLandmarkHolder::smoothStoredFaces() {
    std::vector<std::vector<float>> points, extras;
    points.reserve(faces_.size());
    extras.reserve(faces_.size());
    for (const auto& f : faces_) {
        points.push_back(f.points);
        extras.push_back(f.extraPoints);
    }
    landmarkDetector_->smoothLandmarks(&points, &extras, 1);
    for (size_t i = 0; i < faces_.size(); ++i) {
        faces_[i].points = std::move(points[i]);
        faces_[i].extraPoints = std::move(extras[i]);
    }
}

void FaceLandmarkHolder::track(const face::DetectorImage* image) {
    if (!image || !faceDetector_ || !landmarkDetector_) return;
    const int32_t w = image->width[0], h = image->height[0];
    ++framesSinceDetection_;
    // Stored points are in pixels of the last picture, so a new size rules out tracking and forces
    // a detection.
    if (!needDetection_ && framesSinceDetection_ < kDetectionInterval && lastWidth_ == w && lastHeight_ == h) {
        for (auto& f : faces_) landmarkDetector_->detectLandmarks(image, &f);
        smoothStoredFaces();
        needDetection_ = landmarkDetector_->refreshFaceBoxes(&faces_);
        lastWidth_ = w;
        lastHeight_ = h;
        return;
    }
    std::vector<face::FaceRecord> found;
    // The counter, the flag and the last size stay as they are, so whatever sent this frame to
    // detection still holds and the next frame of this size detects again.
    if (!faceDetector_->detect(image, &found)) {
        faces_.clear();
        return;
    }
    // Needs the previous faces, so it runs before faces_ is replaced. It may change found, which
    // is why the empty test follows it.
    landmarkDetector_->matchFaces(&found, &faces_);
    if (found.empty()) {
        faces_.clear();
        return;
    }
    for (auto& f : found) landmarkDetector_->detectLandmarks(image, &f);
    faces_ = found;
    smoothStoredFaces();
    needDetection_ = landmarkDetector_->refreshFaceBoxes(&found);
    // Counting restarts only after a successful detection: the next 29 frames can be tracked, and
    // the 30th brings the counter to 30 and detects.
    framesSinceDetection_ = 0;
    lastWidth_ = w;
    lastHeight_ = h;
}

// Turns a point of the last tracked picture into the rotated frame. With 640 x 480 and the point
// (100, 50), 90 gives (50, 540) and 270 gives (430, 100). An angle other than the four returns
// false and leaves the point untouched.
bool FaceLandmarkHolder::mapPointToFrame(float* x, float* y, int32_t rotation, const float* matrix) const {
    const float W = static_cast<float>(lastWidth_), H = static_cast<float>(lastHeight_);
    float nx, ny;
    bool swapped;
    switch (rotation) {
        case 0:
            nx = *x, ny = *y, swapped = false;
            break;
        case 90:
            nx = *y, ny = W - *x, swapped = true;
            break;
        case 180:
            nx = W - *x, ny = H - *y, swapped = false;
            break;
        case 270:
            nx = H - *y, ny = *x, swapped = true;
            break;
        default:
            return false;
    }
    // A given matrix must hold at least six entries; only the signs of two are used, each
    // mirroring one axis. Mirroring y turns (50, 540) above into (50, 100).
    if (matrix) {
        // After a quarter turn the frame's axes trade places.
        if (matrix[5] < 0) ny = (swapped ? W : H) - ny;
        if (matrix[1] < 0) nx = (swapped ? H : W) - nx;
    }
    *x = nx;
    *y = ny;
    return true;
}

// False means the object must not be used: it is empty, or holds only the faces written before a
// point or box failed.
bool FaceLandmarkHolder::buildResultJson(JsonDocument* out, int32_t rotation, const float* matrix) const {
    if (!out) return false;
    out->makeObject();
    if (faces_.empty()) return false;
    namespace algorithm = video::keys::algorithm;
    // The highest index used below is kMaxFacesInText + 1, which is 3, so each table needs four
    // entries.
    static_assert(std::size(algorithm::kFaceTexts) == 2 * kMaxFacesInText);
    static_assert(std::size(algorithm::kCoverFlags) == 2 * kMaxFacesInText);
    const size_t count = std::min<size_t>(faces_.size(), kMaxFacesInText);
    std::string points, box;
    for (size_t i = 0; i < count; ++i) {
        const face::FaceRecord& f = faces_[i];
        int coveredFace = 0, coveredLip = 0;
        points.clear();
        box.clear();
        auto appendPoint = [&](float x, float y) {
            return mapPointToFrame(&x, &y, rotation, matrix) && appendRounded(&points, x) && appendRounded(&points, y);
        };
        // A trailing coordinate without its partner is skipped. Points beyond the scores are still
        // printed but never count as covered.
        for (size_t j = 0; 2 * j + 1 < f.points.size(); ++j) {
            if (j < f.pointScores.size()) {
                const float s = f.pointScores[j];
                if (j < kFacePointEnd && s < kCoveredFaceScore) ++coveredFace;
                if (j >= kFacePointEnd && j < kLipPointEnd && s < kCoveredLipScore) ++coveredLip;
            }
            if (!appendPoint(f.points[2 * j], f.points[2 * j + 1])) return false;
        }
        for (size_t j = 0; 2 * j + 1 < f.extraPoints.size(); ++j)
            if (!appendPoint(f.extraPoints[2 * j], f.extraPoints[2 * j + 1])) return false;
        // Box numbers are rounded but not mapped, so they stay in the axes of the tracked picture.
        for (size_t k = 0; k < f.box.size() && k < 4; ++k)
            if (!appendRounded(&box, f.box[k])) return false;
        // The face texts and cover flags list each face's entries, then the next kind's.
        out->setString(algorithm::kFaceTexts[i], points.c_str());
        out->setString(algorithm::kFaceTexts[kMaxFacesInText + i], box.c_str());
        out->setBool(algorithm::kCoverFlags[i], coveredFace >= kCoveredFaceCount);
        out->setBool(algorithm::kCoverFlags[kMaxFacesInText + i], coveredLip >= kCoveredLipCount);
    }
    out->setInt(algorithm::kRotation, rotation);
    return true;
}

}  // namespace qel::ext
