/*
 * Turns one face's landmarks into the frame rectangle, mask outline and anchor points of a makeup
 * region, and derives small measures from the same landmarks. computeMakeupRegion picks points by
 * region class, grows their bounding box, clamps it to the frame and then shifts the anchors to
 * the rectangle's origin. For an eye it can also fill the integer lid points that
 * makeupEyeOpenness later measures, so it has to run first. The remaining functions size the mask
 * and choose the face, and keep no state.
 */
#include "face/makeup_regions.h"

#include <algorithm>
#include <cmath>

#include "engine/low_end_device.h"
#include "face/makeup_components.h"

namespace qel::video {
namespace {

constexpr size_t kFaceSetCount = 106;
constexpr size_t kLeftBrowFirst = 106;
constexpr size_t kRightBrowFirst = 119;
constexpr size_t kBrowCount = 13;
constexpr size_t kLeftEyeFirst = 132;
constexpr size_t kRightEyeFirst = 154;
constexpr size_t kEyeCount = 22;
// The lip set ends at 216 + 64 = 280, exactly the required landmark count, so the single size
// check on entry covers all index ranges used here.
constexpr size_t kLipFirst = 216;
constexpr size_t kLipCount = 64;

// These are absolute landmark indices, whereas the lip list below holds offsets that are added to
// kLipFirst: its first entry, 60, means landmark 276.
constexpr size_t kFaceLocal[] = {0, 8, 16, 24, 32, 47, 51, 39, 34, 53};
constexpr size_t kLipLocal[] = {60, 1, 3, 5, 7, 9, 11, 13, 61, 58, 56, 54, 52, 50, 48, 46};
// Upper-lid points, the lower-lid points facing them, then the two corners.
constexpr size_t kEyeOpennessOffsets[] = {4, 5, 6, 7, 18, 17, 16, 15, 0, 11};

struct Box {
    float minX;
    float minY;
    float maxX;
    float maxY;
};

// The range must not be empty, because the first point seeds the box.
Box boxOf(std::span<const MakeupPoint> points) {
    Box box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const MakeupPoint& p : points) {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    }
    return box;
}

struct Extent {
    float cx;
    float cy;
    float ex;
    float ey;
};

// Centre and half extents of a float box whose size is truncated first.
Extent extentOf(const Box& box, float scaleX, float scaleY) {
    // Only the size is truncated; the corner keeps its fraction. With minX 10.2, maxX 50.9 and
    // scale 0.75, w is 40, the centre 30.2 and the half extent 30, so the full rectangle is 1.5
    // times the box width.
    const float w = std::trunc(box.maxX - box.minX);
    const float h = std::trunc(box.maxY - box.minY);
    return {box.minX + w / 2.f, box.minY + h / 2.f, scaleX * w, scaleY * h};
}

float clampTo(float v, int size) {
    // The upper limit is applied first, so a size of 0 ends at 0 rather than -1.
    v = std::min(v, static_cast<float>(size - 1));
    return std::max(v, 0.f);
}

void append(std::vector<MakeupPoint>& out, std::span<const MakeupPoint> landmarks, size_t first, size_t count) {
    out.insert(out.end(), landmarks.begin() + static_cast<std::ptrdiff_t>(first),
               landmarks.begin() + static_cast<std::ptrdiff_t>(first + count));
}

}  // namespace

void computeMakeupRegion(std::span<const MakeupPoint> landmarks, int regionClass, int frameWidth, int frameHeight,
                         int rotation, MakeupRegion& region, MakeupEyePoints* eyePoints) {
    // The region is reset before any check, so an early return leaves it invalid and empty instead
    // of holding the previous frame's data. Clearing the matrix also marks the region as not yet
    // placed.
    region.valid = false;
    region.maskPoints.clear();
    region.localPoints.clear();
    region.matrix.clear();
    region.x = region.y = region.width = region.height = 0.f;
    if (landmarks.size() < kMakeupLandmarkCount) return;

    Extent extent{};
    size_t eyeFirst = 0;
    switch (regionClass) {
        case kMakeupRegionFace: {
            // The mask outline takes landmarks 0 to 32 plus 34 and 45, while the rectangle below
            // is measured over the first 106 landmarks.
            append(region.maskPoints, landmarks, 0, 33);
            region.maskPoints.push_back(landmarks[34]);
            region.maskPoints.push_back(landmarks[45]);
            for (size_t i : kFaceLocal) region.localPoints.push_back(landmarks[i]);
            extent = extentOf(boxOf(landmarks.first(kFaceSetCount)), 0.75f, 0.75f);
            break;
        }
        case kMakeupRegionLeftEye:
        case kMakeupRegionRightEye: {
            eyeFirst = regionClass == kMakeupRegionLeftEye ? kLeftEyeFirst : kRightEyeFirst;
            append(region.maskPoints, landmarks, eyeFirst, kEyeCount);
            region.localPoints.assign(region.maskPoints.begin(), region.maskPoints.end());
            // Eye coordinates are truncated one by one before the box is taken, unlike the other
            // regions, where only the box size is truncated.
            int minX = static_cast<int>(landmarks[eyeFirst].x);
            int minY = static_cast<int>(landmarks[eyeFirst].y);
            int maxX = minX;
            int maxY = minY;
            for (size_t i = eyeFirst; i < eyeFirst + kEyeCount; ++i) {
                const int x = static_cast<int>(landmarks[i].x);
                const int y = static_cast<int>(landmarks[i].y);
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
            const float w = static_cast<float>(maxX - minX);
            const float h = static_cast<float>(maxY - minY);
            // At 0 or 180 the eye's long side lies along x, so height gets the larger factor; at
            // other rotations the factors trade places. An upright eye box of 40 x 12 gets half
            // extents of 64 and 39.
            const bool upright = rotation == 0 || rotation == 180;
            extent = {static_cast<float>(minX) + w / 2.f, static_cast<float>(minY) + h / 2.f,
                      (upright ? 1.6f : 3.25f) * w, (upright ? 3.25f : 1.6f) * h};
            // Moves the centre towards larger y by 15% of the half height. This must come before
            // clamping, so that both edges move together.
            extent.cy += 0.15f * extent.ey;
            break;
        }
        case kMakeupRegionLip: {
            append(region.maskPoints, landmarks, kLipFirst, kLipCount);
            for (size_t k : kLipLocal) region.localPoints.push_back(landmarks[kLipFirst + k]);
            extent = extentOf(boxOf(region.maskPoints), 0.75f, 1.125f);
            break;
        }
        case kMakeupRegionLeftEyebrow:
        case kMakeupRegionRightEyebrow: {
            append(region.maskPoints, landmarks,
                   regionClass == kMakeupRegionLeftEyebrow ? kLeftBrowFirst : kRightBrowFirst, kBrowCount);
            region.localPoints.assign(region.maskPoints.begin(), region.maskPoints.end());
            extent = extentOf(boxOf(region.maskPoints), 1.f, 1.f);
            break;
        }
        default:
            return;
    }

    // Adding 0.5 before the later truncation rounds to the nearest pixel. Continuing the example
    // of centre 30.2 and half extent 30, the edges 0.7 and 60.7 become 0 and 60 in a frame wide
    // enough.
    const float x0 = clampTo(extent.cx - extent.ex + 0.5f, frameWidth);
    const float x1 = clampTo(extent.cx + extent.ex + 0.5f, frameWidth);
    const float y0 = clampTo(extent.cy - extent.ey + 0.5f, frameHeight);
    const float y1 = clampTo(extent.cy + extent.ey + 0.5f, frameHeight);
    region.x = std::trunc(x0);
    region.y = std::trunc(y0);
    region.width = std::trunc(x1) - region.x;
    region.height = std::trunc(y1) - region.y;
    // A box wholly outside the frame has both edges clamped to the same pixel, so a valid region
    // can still have zero width or height.
    region.valid = true;

    // eyeFirst stays 0 for non-eye classes, and both eye sets start above 0, so it doubles as the
    // eye test. For other classes the caller's points are left as they were.
    if (eyePoints != nullptr && eyeFirst != 0) {
        const int rx = static_cast<int>(region.x);
        const int ry = static_cast<int>(region.y);
        for (size_t i = 0; i < eyePoints->points.size(); ++i) {
            const MakeupPoint& p = landmarks[eyeFirst + kEyeOpennessOffsets[i]];
            eyePoints->points[i] = {static_cast<int>(p.x) - rx, static_cast<int>(p.y) - ry};
        }
    }
    // With an empty rectangle the anchors stay in frame pixels. The mask points are not shifted in
    // either case.
    if (region.width > 0.f && region.height > 0.f) {
        for (MakeupPoint& p : region.localPoints) {
            p.x -= region.x;
            p.y -= region.y;
        }
    }
}

namespace {

double distance(const std::array<int, 2>& a, const std::array<int, 2>& b) {
    return std::hypot(static_cast<double>(a[0] - b[0]), static_cast<double>(a[1] - b[1]));
}

float distance(const MakeupPoint& a, const MakeupPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

float makeupEyeOpenness(std::span<const MakeupPoint> landmarks, const MakeupEyePoints& eye) {
    // The landmarks serve only as a completeness check; the measurement uses the eye points. Those
    // are relative to the region, which doesn't matter for distances.
    if (landmarks.size() < kMakeupLandmarkCount) return 0.f;
    const auto& p = eye.points;
    float sum = 0.f;
    for (size_t i = 0; i < 4; ++i) sum += static_cast<float>(distance(p[i], p[i + 4]));
    const float mean = sum / 4.f;
    const float corner = static_cast<float>(distance(p[8], p[9]));
    // The small term keeps the result at 0 when all points coincide. Lid gaps of 6, 8, 8 and 6
    // average 7, and with corners 28 apart the openness is 0.25.
    return static_cast<float>(mean / (static_cast<double>(corner) + 1e-8));
}

bool makeupMouthOpen(std::span<const MakeupPoint> landmarks, float threshold) {
    if (landmarks.size() < kMakeupLandmarkCount) return false;
    // Inner upper lip 21-23 against the inner lower lip 36-38.
    const MakeupPoint* a = &landmarks[kLipFirst + 21];
    const MakeupPoint* b = &landmarks[kLipFirst + 36];
    const float mean = (distance(a[0], b[0]) + distance(a[1], b[1]) + distance(a[2], b[2])) / 3.f;
    // Width is measured between the midpoints of the first and last lip pairs, so it spans these
    // pairs and not the outer mouth corners. Gaps averaging 5 over a width of 20 give 0.25, and a
    // threshold of exactly 0.25 counts as closed.
    const MakeupPoint left{(a[0].x + b[0].x) / 2.f, (a[0].y + b[0].y) / 2.f};
    const MakeupPoint right{(a[2].x + b[2].x) / 2.f, (a[2].y + b[2].y) / 2.f};
    const float width = distance(left, right);
    return mean / (width + 1e-10f) > threshold;
}

float makeupMaskScale(bool lowEndDevice) {
    constexpr float kLow = 0.5f;
    constexpr float kHigh = 0.8f;
    return lowEndDevice ? kLow : kHigh;
}

MakeupMaskSize makeupMaskSize(int frameWidth, int frameHeight, float scale) {
    MakeupMaskSize size;
    if (frameWidth <= 0 || frameHeight <= 0) return size;
    // Height follows from the final mask width, so raising the width to the minimum keeps the
    // aspect. A 400 x 800 frame at 0.5 would be 200 wide; it becomes 360 x 720 with a 180 x 360
    // blur. A non-positive frame size returns all zeros.
    size.maskWidth = std::max(static_cast<int>(static_cast<float>(frameWidth) * scale), kMinMaskWidth);
    size.maskHeight = static_cast<int>(static_cast<double>(frameHeight) / frameWidth * size.maskWidth);
    size.blurWidth = size.maskWidth / 2;
    size.blurHeight = size.maskHeight / 2;
    return size;
}

MakeupFaceChoice chooseMakeupFace(const std::array<bool, 2>& faceCovered, const std::array<bool, 2>& lipCovered) {
    for (int face = 0; face < 2; ++face) {
        // The lip flag belongs to the chosen face: if face 0 is covered and face 1 is not, the
        // result is face 1 with its own lip flag.
        if (!faceCovered[static_cast<size_t>(face)]) return {face, lipCovered[static_cast<size_t>(face)]};
    }
    return {};
}

}  // namespace qel::video
