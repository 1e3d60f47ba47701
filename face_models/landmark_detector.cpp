
#include "landmark_detector.h"

#include <algorithm>
#include <cmath>

#include "aligned_bytes.h"
#include "foundation/engine_logger.h"
#include "head_pose_solver.h"
#include "landmark_model.h"
#include "landmark_tracker.h"

namespace qel::face {

namespace {

constexpr int32_t kLandmarkInputSize = 96;
constexpr uint32_t kMainPointCount = 106;
constexpr int32_t kCoveredLimit = 40;
constexpr float kCropMargin = 0.35f;
constexpr float kPointScoreThreshold = 0.8f;
constexpr float kMatchIoU = 0.55f;

struct TrackerSettings {
    float dropThreshold, resetThreshold, thirdThreshold, deadZone, minCutoff, beta, derivativeCutoff;
};
constexpr TrackerSettings kPointTracker = {0.1f, 0.5f, 0.8f, 2.0f, 0.05f, 0.03f, 0.9f};
constexpr TrackerSettings kExtraTracker = {0.1f, 0.5f, 0.8f, 1.0f, 0.15f, 0.03f, 0.9f};
constexpr int kExtraLeadingIndices = 52;
constexpr float kExtraDeadZoneFactor = 0.5f;

std::unique_ptr<LandmarkTracker> makeTracker(const TrackerSettings& s) {
    return std::make_unique<LandmarkTracker>(s.dropThreshold, s.resetThreshold, s.thirdThreshold, s.deadZone,
                                             s.minCutoff, s.beta, s.derivativeCutoff);
}

// Frame coordinates far beyond any frame still convert to int safely.
constexpr float kCoordinateLimit = 1.0e8f;

bool usableBox(const std::vector<float>& box) {
    if (box.size() != 4) return false;
    for (float v : box)
        if (!(std::fabs(v) < kCoordinateLimit)) return false;
    return box[0] < box[2] && box[1] < box[3];
}

int32_t evenSize(int32_t start, int32_t size, int32_t limit) {
    if (size % 2 == 0) return size;
    return start + size < limit ? size + 1 : size - 1;
}

}  // namespace

CropRect computeCropBox(const float* box, int32_t frameW, int32_t frameH) {
    const float s = 1.0f + kCropMargin;
    const int32_t bw = static_cast<int32_t>(box[2] - box[0]);
    const int32_t bh = static_cast<int32_t>(box[3] - box[1]);
    const float cx = static_cast<float>(static_cast<int32_t>(static_cast<float>(bw / 2) + box[0]));
    const float cy = static_cast<float>(static_cast<int32_t>(static_cast<float>(bh / 2) + box[1]));
    const float hw = static_cast<float>(bw) * s * 0.5f;
    const float hh = static_cast<float>(bh) * s * 0.5f;
    CropRect r;
    r.x = std::max(static_cast<int32_t>(cx - hw), 0);
    r.y = std::max(static_cast<int32_t>(cy - hh), 0);
    const int32_t right = std::min(static_cast<int32_t>(hw + cx), frameW - 1);
    const int32_t bottom = std::min(static_cast<int32_t>(hh + cy), frameH - 1);
    r.w = evenSize(r.x, right - r.x + 1, frameW);
    r.h = evenSize(r.y, bottom - r.y + 1, frameH);
    return r;
}

void fillLandmarks(const LandmarkOutputs& out, const CropRect& crop, FaceRecord* face) {
    face->points.clear();
    face->extraPoints.clear();
    face->points.reserve(2 * kMainPointCount);
    face->extraPoints.reserve(2 * (kLandmarkPointCount - kMainPointCount));
    const float cropW = static_cast<float>(crop.w), cropH = static_cast<float>(crop.h);
    const float cropX = static_cast<float>(crop.x), cropY = static_cast<float>(crop.y);
    for (uint32_t i = 0; i < kLandmarkPointCount; ++i) {
        std::vector<float>& list = i < kMainPointCount ? face->points : face->extraPoints;
        list.push_back(cropW * out.landmark[2 * i] + cropX);
        list.push_back(cropH * out.landmark[2 * i + 1] + cropY);
    }
    face->pointScores.assign(out.confidence, out.confidence + kLandmarkConfidenceCount);
}

struct LandmarkDetector::Impl {
    ~Impl() { destroyLandmarkNet(&net); }

    bool init();
    bool detectLandmarks(const DetectorImage& frame, FaceRecord* face);

    int32_t inputWidth = kLandmarkInputSize;
    int32_t inputHeight = kLandmarkInputSize;
    CropRect crop;
    AlignedBytes rgbBuffer;
    AlignedBytes i420Buffer;
    LandmarkNet net;
    std::unique_ptr<LandmarkTracker> pointTracker;
    std::unique_ptr<LandmarkTracker> extraTracker;
    std::unique_ptr<HeadPoseSolver> headPose;
    ScaleScratch scratch;
};

bool LandmarkDetector::Impl::init() {
    const size_t pixels = static_cast<size_t>(inputWidth) * inputHeight;
    if (!rgbBuffer.allocate(pixels * 3) || !i420Buffer.allocate(pixels * 3 / 2)) {
        VE_LOGE("landmark detector: out of memory for its buffers");
        return false;
    }
    if (net.net == nullptr) {
        net = createLandmarkNet(static_cast<uint32_t>(inputWidth), static_cast<uint32_t>(inputHeight));
        if (net.net == nullptr) {
            VE_LOGE("landmark detector: the landmark network cannot be built");
            return false;
        }
    }
    if (pointTracker == nullptr) pointTracker = makeTracker(kPointTracker);
    if (extraTracker == nullptr) {
        extraTracker = makeTracker(kExtraTracker);
        std::vector<int> leading(kExtraLeadingIndices);
        for (int i = 0; i < kExtraLeadingIndices; ++i) leading[i] = i;
        extraTracker->setLeadingIndices(leading);
    }
    if (headPose == nullptr) {
        auto solver = std::make_unique<HeadPoseSolver>();
        if (!solver->valid()) {
            VE_LOGE("landmark detector: out of memory for the head-pose solver");
            return false;
        }
        headPose = std::move(solver);
    }
    return true;
}

bool LandmarkDetector::Impl::detectLandmarks(const DetectorImage& frame, FaceRecord* face) {
    if (pointTracker == nullptr || extraTracker == nullptr || headPose == nullptr) return false;
    const int32_t frameW = frame.width[0], frameH = frame.height[0];
    const int32_t minSide = std::min(frameW, frameH);
    pointTracker->setFrameSize(minSide);
    extraTracker->setFrameSizeScaled(minSide, kExtraDeadZoneFactor);
    crop = computeCropBox(face->box.data(), frameW, frameH);
    const int32_t rect[4] = {crop.x, crop.y, crop.w, crop.h};

    const DetectorImage picture = packedImage(rgbBuffer.data(), inputWidth, inputHeight);
    int rc = 0;
    if (frame.format == kLayoutI420) {
        const DetectorImage planar = planarImage(i420Buffer.data(), inputWidth, inputHeight);
        rc = cropResizeImage(frame, planar, rect, &scratch);
        if (rc == 0) rc = convertImage(planar, picture);
    } else if (frame.format == kLayoutBgr24) {
        rc = cropResizeImage(frame, picture, rect, &scratch);
    } else {
        return false;
    }
    if (rc != 0) {
        VE_LOGE("landmark detector: crop {%d, %d, %d, %d} refused (%d)", crop.x, crop.y, crop.w, crop.h, rc);
        return false;
    }

    LandmarkOutputs out;
    if (!runLandmarkNet(net, rgbBuffer.data(), &out)) {
        VE_LOGE("landmark detector: the network run failed");
        return false;
    }
    fillLandmarks(out, crop, face);
    face->headPose.clear();
    headPose->computePose(face, out.rvec);
    return true;
}

LandmarkDetector::LandmarkDetector() : impl_(std::make_unique<Impl>()) {}

LandmarkDetector::~LandmarkDetector() = default;

bool LandmarkDetector::init() {
    std::lock_guard<std::mutex> lock(mutex_);
    return impl_->init();
}

bool LandmarkDetector::detectLandmarks(const DetectorImage* image, FaceRecord* face) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (image == nullptr || face == nullptr || !isAcceptedImage(*image)) {
        VE_LOGE("landmark detector: image refused");
        return false;
    }
    if (impl_->net.net == nullptr) {
        VE_LOGE("landmark detector: detectLandmarks before a successful init");
        return false;
    }
    if (!usableBox(face->box)) {
        VE_LOGE("landmark detector: face box refused");
        return false;
    }
    DetectorImage frame = *image;
    frame.format = layoutOf(image->format);
    return impl_->detectLandmarks(frame, face);
}

bool LandmarkDetector::smoothLandmarks(std::vector<std::vector<float>>* pointLists,
                                       std::vector<std::vector<float>>* extraLists, int mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (impl_->pointTracker == nullptr || impl_->extraTracker == nullptr) return false;
    if (pointLists == nullptr || extraLists == nullptr || pointLists->empty() || extraLists->empty()) return false;
    if (static_cast<unsigned>(mode) > static_cast<unsigned>(kTrackPointMode)) return false;
    impl_->pointTracker->update(pointLists, mode);
    impl_->extraTracker->update(extraLists, mode);
    return true;
}

bool LandmarkDetector::refreshFaceBoxes(std::vector<FaceRecord>* faces) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faces == nullptr) return false;
    constexpr float kStartMin = 100000.0f, kStartMax = -100000.0f;
    for (FaceRecord& face : *faces) {
        if (face.points.empty()) continue;
        float minX = kStartMin, minY = kStartMin, maxX = kStartMax, maxY = kStartMax;
        for (size_t i = 0; i + 1 < face.points.size(); i += 2) {
            minX = std::min(minX, face.points[i]);
            maxX = std::max(maxX, face.points[i]);
            minY = std::min(minY, face.points[i + 1]);
            maxY = std::max(maxY, face.points[i + 1]);
        }
        face.box = {minX, minY, maxX, maxY};
    }
    for (const FaceRecord& face : *faces) {
        const auto low = std::count_if(face.pointScores.begin(), face.pointScores.end(),
                                       [](float s) { return s < kPointScoreThreshold; });
        if (low > kCoveredLimit) return true;
    }
    return false;
}

bool LandmarkDetector::matchFaces(std::vector<FaceRecord>* newFaces, std::vector<FaceRecord>* previousFaces) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (newFaces == nullptr || previousFaces == nullptr) return true;
    for (FaceRecord& face : *newFaces) {
        if (face.box.size() != 4) continue;
        float best = -10000.0f;
        size_t bestIndex = 0;
        for (size_t j = 0; j < previousFaces->size(); ++j) {
            const std::vector<float>& prev = (*previousFaces)[j].box;
            if (prev.size() != 4) continue;
            const float iou = boxIoU(face.box.data(), prev.data());
            if (iou > best) {
                best = iou;
                bestIndex = j;
            }
        }
        if (best > kMatchIoU) face.box = (*previousFaces)[bestIndex].box;
    }
    return true;
}

}  // namespace qel::face
