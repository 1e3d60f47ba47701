#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "face/warp_math.h"

namespace qel::video {

using MakeupPoint = Point2f;

// A makeup region needs the full 280-point landmark set.
inline constexpr size_t kMakeupLandmarkCount = 280;

// One face region of one frame.
struct MakeupRegion {
    bool valid = false;
    std::vector<MakeupPoint> maskPoints;   // frame pixels, for the mask program
    std::vector<MakeupPoint> localPoints;  // anchors relative to the rectangle's origin
    // Whole numbers, frame pixels.
    float x = 0.f;
    float y = 0.f;
    float width = 0.f;
    float height = 0.f;
    std::vector<float> matrix;  // empty until a component of the region is placed
};

// Lids and corners of one eye, relative to its region's rectangle: P0-P3 upper
// lid, P4-P7 the lower lid points facing them, P8 and P9 the corners.
struct MakeupEyePoints {
    std::array<std::array<int, 2>, 10> points{};
};

// Rebuilds `region` as the region of `regionClass` (MakeupRegionClass),
// keeping its lists' storage. Fewer than 280 landmarks give an invalid region.
// For the eye classes `eyePoints`, when given, is refilled.
void computeMakeupRegion(std::span<const MakeupPoint> landmarks, int regionClass, int frameWidth, int frameHeight,
                         int rotation, MakeupRegion& region, MakeupEyePoints* eyePoints);

// Mean lid distance over the corner distance; 0 without a full landmark set.
float makeupEyeOpenness(std::span<const MakeupPoint> landmarks, const MakeupEyePoints& eye);

// Inner-lip gap over mouth width above the threshold; false without a full set.
bool makeupMouthOpen(std::span<const MakeupPoint> landmarks, float threshold);

// The mask is drawn at a fraction of the frame width, smaller on a low-end
// device (isLowEndDevice).
float makeupMaskScale(bool lowEndDevice);

struct MakeupMaskSize {
    int maskWidth = 0;
    int maskHeight = 0;
    int blurWidth = 0;
    int blurHeight = 0;
};
// At least 360 pixels wide, aspect kept; the blur runs at half size.
MakeupMaskSize makeupMaskSize(int frameWidth, int frameHeight, float scale);

// The face the makeup goes on: the first of two that is not covered.
struct MakeupFaceChoice {
    int face = -1;  // -1: none
    bool lipCovered = false;
};
MakeupFaceChoice chooseMakeupFace(const std::array<bool, 2>& faceCovered, const std::array<bool, 2>& lipCovered);

}  // namespace qel::video
