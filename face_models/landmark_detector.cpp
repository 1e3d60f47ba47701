
/*
 * Cuts an enlarged crop around a face box, runs the landmark network on it and writes points,
 * confidences and head angles back, the points in frame pixels. init has to succeed first, as it
 * creates the net, trackers and solver that detectLandmarks needs. Smoothing and the two box steps
 * work on the caller's lists without running the network, but the trackers take their dead zones
 * from the frame size of the latest detectLandmarks run. Buffers, crop and trackers are shared
 * between calls, so each public method holds the mutex throughout.
 */
#include "landmark_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
// The dead zones given here, 2.0 and 1.0, last only until detectLandmarks replaces them with ones
// chosen by frame size. The lower minimum cutoff, 0.05 against 0.15, makes slow movements of the
// main points follow more sluggishly than those of the extra points.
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

// The negated comparison refuses NaN and infinity along with coordinates of 1e8 or more, so the
// integer conversions in cropExtent stay in range. The last test refuses empty and inverted boxes.
bool usableBox(const std::vector<float>& box) {
    if (box.size() != 4) return false;
    for (float v : box)
        if (!(std::fabs(v) < kCoordinateLimit)) return false;
    return box[0] < box[2] && box[1] < box[3];
}

// An odd size grows by one where the frame has room and shrinks by one otherwise. With limit 20,
// start 10 and size 5 give 6, while start 15 and size 5 give 4. A single column at the far edge
// therefore becomes 0.
int32_t evenSize(int32_t start, int32_t size, int32_t limit) {
    if (size % 2 == 0) return size;
    return start + size < limit ? size + 1 : size - 1;
}

// The box scaled about its centre, unclipped: first and last column and row.
struct CropExtent {
    int32_t left, top, right, bottom;
};

// Sides and centre are cut to whole pixels before scaling. A box from x 100 to 200 has width 100,
// centre 150 and half width 67.5, which gives columns 82 to 217. The casts cut toward zero, so an
// edge at -0.4 becomes 0 and counts as inside the frame.
CropExtent cropExtent(const float* box) {
    const float s = 1.0f + kCropMargin;
    const int32_t bw = static_cast<int32_t>(box[2] - box[0]);
    const int32_t bh = static_cast<int32_t>(box[3] - box[1]);
    const float cx = static_cast<float>(static_cast<int32_t>(static_cast<float>(bw / 2) + box[0]));
    const float cy = static_cast<float>(static_cast<int32_t>(static_cast<float>(bh / 2) + box[1]));
    const float hw = static_cast<float>(bw) * s * 0.5f;
    const float hh = static_cast<float>(bh) * s * 0.5f;
    return {static_cast<int32_t>(cx - hw), static_cast<int32_t>(cy - hh), static_cast<int32_t>(hw + cx),
            static_cast<int32_t>(hh + cy)};
}

}  // namespace

// The extent's last column and row are inclusive, hence the limit frameW - 1 and the + 1 in the
// size. Columns 82 to 217 in a 640-wide frame give x 82 and w 136. A box wholly outside the frame
// yields a size of zero or less, which is returned as it is.
CropRect computeCropBox(const float* box, int32_t frameW, int32_t frameH) {
    const CropExtent e = cropExtent(box);
    CropRect r;
    r.x = std::max(e.left, 0);
    r.y = std::max(e.top, 0);
    const int32_t right = std::min(e.right, frameW - 1);
    const int32_t bottom = std::min(e.bottom, frameH - 1);
    r.w = evenSize(r.x, right - r.x + 1, frameW);
    r.h = evenSize(r.y, bottom - r.y + 1, frameH);
    return r;
}

namespace {

// Crop units to frame pixels: u maps to x0 + u * w.
void mapLandmarks(const LandmarkOutputs& out, float x0, float y0, float w, float h, FaceRecord* face) {
    // Both lists are emptied first because the loop appends, and the record may still hold the
    // points of an earlier frame.
    face->points.clear();
    face->extraPoints.clear();
    face->points.reserve(2 * kMainPointCount);
    face->extraPoints.reserve(2 * (kLandmarkPointCount - kMainPointCount));
    for (uint32_t i = 0; i < kLandmarkPointCount; ++i) {
        std::vector<float>& list = i < kMainPointCount ? face->points : face->extraPoints;
        // x and y alternate in the output. With x0 82 and w 136, a value of 0.5 lands on column
        // 150, the centre of the box that gave this crop.
        list.push_back(w * out.landmark[2 * i] + x0);
        list.push_back(h * out.landmark[2 * i + 1] + y0);
    }
    // Copied, because the outputs belong to the net only until its next run.
    face->pointScores.assign(out.confidence, out.confidence + kLandmarkConfidenceCount);
}

// Where the clipped crop lands in the network input when the face reaches past
// the frame edge: the network learnt faces whose crop is whole, with black
// beyond the frame, so the crop keeps its unclipped extent and the frame part
// fills only its share of the input.
struct PaddedPlacement {
    int32_t x = 0, y = 0, w = 0, h = 0;  // in input pixels
};

// Returns false and leaves place alone when the whole extent lies in the frame. Otherwise it
// converts both edges of the clipped crop to input pixels and subtracts them. Example: a box from
// x -16 to 84 has the extent -33 to 101, 135 wide, and is clipped to x 0, w 102. In a 96-wide
// input the start is 33 / 135 * 96, rounded to 23, the end is 96, and so the width is 73.
bool padPlacement(const float* box, const CropRect& clipped, int32_t frameW, int32_t frameH, int32_t inputW,
                  int32_t inputH, PaddedPlacement* place) {
    const CropExtent e = cropExtent(box);
    const int32_t left = e.left, top = e.top, right = e.right, bottom = e.bottom;
    if (left >= 0 && top >= 0 && right <= frameW - 1 && bottom <= frameH - 1) return false;
    const float fullW = static_cast<float>(right - left + 1), fullH = static_cast<float>(bottom - top + 1);
    const auto at = [](int32_t v, int32_t origin, float full, int32_t input) {
        const float u = static_cast<float>(v - origin) / full * static_cast<float>(input);
        // evenSize can push the clipped crop one pixel past the extent, which would put its end
        // beyond the input; the clamp keeps the later row copies inside the buffer.
        return std::clamp(static_cast<int32_t>(std::lround(u)), 0, input);
    };
    place->x = at(clipped.x, left, fullW, inputW);
    place->y = at(clipped.y, top, fullH, inputH);
    place->w = at(clipped.x + clipped.w, left, fullW, inputW) - place->x;
    place->h = at(clipped.y + clipped.h, top, fullH, inputH) - place->y;
    return true;
}

}  // namespace

// The case of a crop that fills the whole input, so the crop rectangle itself is the mapping.
// Padded crops go through mapLandmarks with a rectangle worked out from their placement.
void fillLandmarks(const LandmarkOutputs& out, const CropRect& crop, FaceRecord* face) {
    mapLandmarks(out, static_cast<float>(crop.x), static_cast<float>(crop.y), static_cast<float>(crop.w),
                 static_cast<float>(crop.h), face);
}

// State that outlives a call. rgbBuffer is what the network reads, i420Buffer holds a resized I420
// crop before conversion, and partBuffer holds the frame's part of a padded crop before it is
// copied into place.
struct LandmarkDetector::Impl {
    // The net is a raw pointer that Impl owns, so it is released here; the other members release
    // themselves.
    ~Impl() { destroyLandmarkNet(&net); }

    bool init();
    bool detectLandmarks(const DetectorImage& frame, FaceRecord* face);

    int32_t inputWidth = kLandmarkInputSize;
    int32_t inputHeight = kLandmarkInputSize;
    CropRect crop;
    AlignedBytes rgbBuffer;
    AlignedBytes i420Buffer;
    AlignedBytes partBuffer;
    LandmarkNet net;
    std::unique_ptr<LandmarkTracker> pointTracker;
    std::unique_ptr<LandmarkTracker> extraTracker;
    std::unique_ptr<HeadPoseSolver> headPose;
    ScaleScratch scratch;
};

// Net, trackers and solver are created only while missing, so a call after a failure goes on from
// what already exists, and a repeated call keeps the tracks. A failure at the solver leaves the
// net in place, which is why detectLandmarks tests the trackers and solver separately from the
// net.
bool LandmarkDetector::Impl::init() {
    const size_t pixels = static_cast<size_t>(inputWidth) * inputHeight;
    // For 96 x 96 input this is 27648 bytes for each packed buffer and 13824 for I420. Each buffer
    // has room for the full input, and a padded part is never larger than that.
    if (!rgbBuffer.allocate(pixels * 3) || !i420Buffer.allocate(pixels * 3 / 2) || !partBuffer.allocate(pixels * 3)) {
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
    // Set on each run so that a changed frame size also reaches existing tracks. For 1920 x 1080
    // the shorter side is 1080, which gives 6.5 for the main points and 0.5 * 4.5 = 2.25 for the
    // extra ones.
    pointTracker->setFrameSize(minSide);
    extraTracker->setFrameSizeScaled(minSide, kExtraDeadZoneFactor);
    crop = computeCropBox(face->box.data(), frameW, frameH);
    const int32_t rect[4] = {crop.x, crop.y, crop.w, crop.h};

    // Starts as the whole input, so that a crop inside the frame takes the same resize path as a
    // padded one.
    PaddedPlacement place{0, 0, inputWidth, inputHeight};
    const bool padded = padPlacement(face->box.data(), crop, frameW, frameH, inputWidth, inputHeight, &place) &&
                        crop.w > 0 && crop.h > 0;
    // A thin strip of a large face can round to no input pixels: 2 columns of a 675-wide extent
    // are 0.28 of a pixel. There is nothing to resize then, and the face is left untouched.
    if (padded && (place.w <= 0 || place.h <= 0)) {
        VE_LOGE("landmark detector: crop {%d, %d, %d, %d} too small a part of its face", crop.x, crop.y, crop.w,
                crop.h);
        return false;
    }
    uint8_t* target = padded ? partBuffer.data() : rgbBuffer.data();
    const DetectorImage picture = packedImage(target, place.w, place.h);
    int rc = 0;
    // I420 is cropped and resized in its own layout and converted afterwards, so the conversion
    // handles at most the network's input size rather than the full crop.
    if (frame.format == kLayoutI420) {
        const DetectorImage planar = planarImage(i420Buffer.data(), place.w, place.h);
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
    if (padded) {
        const size_t inputStride = static_cast<size_t>(inputWidth) * 3, partStride = static_cast<size_t>(place.w) * 3;
        // The buffer still holds the previous face's input, so it is cleared before each padded
        // copy; otherwise old pixels would show where black is expected.
        std::memset(rgbBuffer.data(), 0, inputStride * inputHeight);
        // The part is packed at its own width, so the rows need separate strides. With place.x 23,
        // each row starts 69 bytes into its input row.
        for (int32_t row = 0; row < place.h; ++row)
            std::memcpy(rgbBuffer.data() + (place.y + row) * inputStride + 3 * static_cast<size_t>(place.x),
                        partBuffer.data() + row * partStride, partStride);
    }

    LandmarkOutputs out;
    // The face is not written before this point, so a failed run leaves its earlier results
    // intact.
    if (!runLandmarkNet(net, rgbBuffer.data(), &out)) {
        VE_LOGE("landmark detector: the network run failed");
        return false;
    }
    if (padded) {
        // The input's pixels [place.x, place.x + place.w) hold the frame's [crop.x, crop.x + crop.w).
        const float sx = static_cast<float>(crop.w) / static_cast<float>(place.w);
        // The mapping is extended from the placed part to the full input. With crop.x 0, crop.w
        // 102, place.x 23 and place.w 73, sx is about 1.397, so the input starts at column -32.1
        // and spans 134.1. A value of 0.5 gives 34.9, close to the box centre at 34.
        const float sy = static_cast<float>(crop.h) / static_cast<float>(place.h);
        mapLandmarks(out, static_cast<float>(crop.x) - static_cast<float>(place.x) * sx,
                     static_cast<float>(crop.y) - static_cast<float>(place.y) * sy, sx * static_cast<float>(inputWidth),
                     sy * static_cast<float>(inputHeight), face);
    } else {
        fillLandmarks(out, crop, face);
    }
    // computePose appends, so without this the angles of successive frames would pile up in the
    // record.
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
    // The format is replaced in a local copy, so the caller's image stays unchanged while Impl
    // compares against plain layout values.
    frame.format = layoutOf(image->format);
    return impl_->detectLandmarks(frame, face);
}

bool LandmarkDetector::smoothLandmarks(std::vector<std::vector<float>>* pointLists,
                                       std::vector<std::vector<float>>* extraLists, int mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (impl_->pointTracker == nullptr || impl_->extraTracker == nullptr) return false;
    // Both lists are tested before either tracker runs, so a refused call advances neither of
    // them.
    if (pointLists == nullptr || extraLists == nullptr || pointLists->empty() || extraLists->empty()) return false;
    // A negative mode turns into a large unsigned value, so one comparison refuses both ends of
    // the range.
    if (static_cast<unsigned>(mode) > static_cast<unsigned>(kTrackPointMode)) return false;
    impl_->pointTracker->update(pointLists, mode);
    impl_->extraTracker->update(extraLists, mode);
    return true;
}

// Faces without points keep their box. The new box is the plain bounds of the points and is not
// clipped to the frame; detectLandmarks accepts such a box and pads its crop.
bool LandmarkDetector::refreshFaceBoxes(std::vector<FaceRecord>* faces) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faces == nullptr) return false;
    // The bounds start inverted, so the first point replaces all four of them.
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
    // A second loop, because the early return would otherwise leave the boxes of later faces
    // unrefreshed. A face counts from 41 confidences below 0.8 onwards; exactly 40 is not enough.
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
        // Starts below any IoU, so with no usable previous box the final test fails and the face
        // keeps its own box.
        float best = -10000.0f;
        size_t bestIndex = 0;
        for (size_t j = 0; j < previousFaces->size(); ++j) {
            const std::vector<float>& prev = (*previousFaces)[j].box;
            if (prev.size() != 4) continue;
            const float iou = boxIoU(face.box.data(), prev.data());
            // The strict comparison lets the earlier previous face win a tie.
            if (iou > best) {
                best = iou;
                bestIndex = j;
            }
        }
        // The box is copied and previousFaces stays as it was, so two new faces may take the same
        // previous box.
        if (best > kMatchIoU) face.box = (*previousFaces)[bestIndex].box;
    }
    return true;
}

}  // namespace qel::face
