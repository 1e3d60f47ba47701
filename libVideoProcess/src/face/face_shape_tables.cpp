/*
 * Holds the fixed numbers of the face-shape warps: a row of settings per warp part, starting
 * intensities and style presets per area, and one changeable factor per part. Parts are looked up
 * by their number less kFirstFaceShapePart, in the row table and the factor table alike. Only the
 * factors change at run time; setFaceShapeCustomFactor finds the parts of a group by scanning the
 * rows, and faceShapeCustomFactor reads one of them back.
 */
#include "face/face_shape_tables.h"

#include <atomic>

namespace qel::video {
namespace {

// Near-zero break points that are still above zero, as appendEntry in the warp builder refuses a
// factor whose first value is not positive.
constexpr float kTiny1 = 0.00001f;
constexpr float kTiny2 = 0.00002f;

constexpr FaceShapePartInfo withBoth(int group, float scale, std::array<float, 2> ratio, std::array<float, 3> factor) {
    return {group, scale, true, ratio, true, factor};
}
constexpr FaceShapePartInfo withRatio(int group, float scale, std::array<float, 2> ratio) {
    return {group, scale, true, ratio, false, {}};
}
constexpr FaceShapePartInfo withFactor(int group, float scale, std::array<float, 3> factor) {
    return {group, scale, false, {}, true, factor};
}
// The ratio and factor stay zero here, so the part needs its own values from the builder. Without
// them the zero first break point makes appendEntry drop the entry.
constexpr FaceShapePartInfo scaleOnly(int group, float scale) { return {group, scale, false, {}, false, {}}; }

// Row order must follow FaceShapePart, since the index is the part number less 1000: 1012 reads
// row 12. A forgotten last row would compile and be all zeros.
constexpr std::array<FaceShapePartInfo, kFaceShapePartCount> kParts = {
    withBoth(kCustomFace, 0.002f, {1.5f, 1.0f}, {0.9f, 0.9f, 1.8f}),        // 1000
    withBoth(kCustomFace, -0.0005f, {1.0f, 1.0f}, {kTiny1, 0.3f, 0.6f}),    // 1001
    withFactor(kCustomFace, 0.01f, {kTiny1, kTiny2, 0.95f}),                // 1002
    withFactor(kCustomFace, 0.002f, {kTiny1, kTiny2, 0.6f}),                // 1003
    scaleOnly(kCustomEye, -0.0003f),                                        // 1004: 10 % wider eyes at 100
    scaleOnly(kCustomEye, 0.01f),                                           // 1005
    scaleOnly(kCustomEye, 0.01f),                                           // 1006
    withBoth(kCustomEye, -0.0002f, {1.0f, 1.0f}, {kTiny1, kTiny2, 0.25f}),  // 1007
    withBoth(kCustomEye, -0.0002f, {1.0f, 1.0f}, {kTiny1, kTiny2, 0.12f}),  // 1008
    withBoth(kCustomEye, -0.0002f, {1.0f, 1.0f}, {kTiny1, 0.06f, 0.15f}),   // 1009
    withBoth(kCustomEye, -0.0002f, {1.0f, 1.0f}, {kTiny1, kTiny2, 0.21f}),  // 1010
    withFactor(kCustomNose, -0.001f, {kTiny1, 0.1f, 0.2f}),                 // 1011
    withRatio(kCustomNose, 0.0005f, {1.2f, 1.0f}),                          // 1012
    scaleOnly(kCustomNose, 0.0025f),                                        // 1013
    withRatio(kCustomNose, 0.00045f, {1.0f, 1.0f}),                         // 1014
    withBoth(kCustomNose, 0.00015f, {1.0f, 1.0f}, {kTiny1, 0.1f, 0.2f}),    // 1015
    withRatio(kCustomNose, 0.0002f, {0.75f, 0.95f}),                        // 1016
    scaleOnly(kCustomMouth, 0.0002f),                                       // 1017
    scaleOnly(kCustomMouth, 0.0002f),                                       // 1018
    withFactor(kCustomMouth, 0.0012f, {kTiny1, 0.05f, 0.25f}),              // 1019
    scaleOnly(kCustomMouth, 0.0003f),                                       // 1020
    scaleOnly(kCustomEyebrow, 0.00025f),                                    // 1021
    scaleOnly(kCustomEyebrow, -0.0002f),                                    // 1022
};

// Relaxed atomics: a factor is one independent float; a frame may see a
// change one frame late, never a torn value.
struct CustomFactors {
    CustomFactors() {
        // Each factor starts at 1, which leaves the part's scale unchanged; a zero start would
        // switch the warps off.
        for (auto& f : factors) f.store(1.0f, std::memory_order_relaxed);
    }
    std::array<std::atomic<float>, kFaceShapePartCount> factors;
};

std::array<std::atomic<float>, kFaceShapePartCount>& customFactors() {
    // Built on the first call, with the language guarding against two threads building it at once.
    static CustomFactors table;
    return table.factors;
}

constexpr FaceShapeAreaValue kDefaultAreas[] = {
    {kFaceSlim, 50}, {kEyeEnlarge, 50}, {kNoseWing, 10},  {kNoseSlim, 50},
    {kNoseTip, 50},  {kNoseBase, 50},   {kMouthSize, 20}, {kMouthSmile, 30},
};

// Each value is a percentage of the style level, which styledIntensity adds to the caller's own
// intensity. An area not listed gets no share from the style.
constexpr FaceShapeAreaValue kStyle0[] = {
    {kFaceSlim, 30}, {kFaceContour, 30}, {kFaceWidth, 50}, {kCheekbone, 50},  {kCheek, 50},
    {kMandible, 50}, {kEyeEnlarge, 50},  {kEyeTail, 30},   {kEyeRound, 30},   {kNoseWing, 30},
    {kNoseTip, 50},  {kNoseBase, 30},    {kMouthSize, 50}, {kMouthSmile, 30}, {kEyebrowThickness, 20},
};
constexpr FaceShapeAreaValue kStyle1[] = {
    {kFaceSlim, 20}, {kForehead, 20},        {kFaceContour, 15},      {kFaceWidth, 50}, {kCheekbone, 50},
    {kCheek, 30},    {kMandible, 50},        {kEyeEnlarge, 30},       {kNoseWing, 50},  {kNoseSlim, 50},
    {kNoseTip, 50},  {kEyebrowPosition, 10}, {kEyebrowThickness, 10},
};
constexpr FaceShapeAreaValue kStyle2[] = {
    {kFaceContour, 30}, {kFaceWidth, 50}, {kCheekbone, 50}, {kCheek, 50},     {kMandible, 50},
    {kEyeEnlarge, 50},  {kEyeRound, 30},  {kNoseBase, 30},  {kMouthSize, 30},
};

}  // namespace

// The range is not checked, so the part must lie in 1000 to 1022.
const FaceShapePartInfo& faceShapePart(int part) { return kParts[static_cast<size_t>(part - kFirstFaceShapePart)]; }

bool isFaceShapeFinePart(int part) { return part == kPartEyeScale || part == kPartEyeRound; }

float faceShapeCustomFactor(int part) {
    return customFactors()[static_cast<size_t>(part - kFirstFaceShapePart)].load(std::memory_order_relaxed);
}

void setFaceShapeCustomFactor(int group, float factor) {
    for (size_t i = 0; i < kParts.size(); ++i) {
        // Factors are stored one by one, so a reader on another thread can briefly see part of a
        // group changed and the rest not.
        if (kParts[i].group == group) customFactors()[i].store(factor, std::memory_order_relaxed);
    }
}

std::span<const FaceShapeAreaValue> faceShapeDefaultAreas() { return kDefaultAreas; }

std::span<const FaceShapeAreaValue> faceShapeStylePreset(int style) {
    switch (style) {
        case 0:
            return kStyle0;
        case 1:
            return kStyle1;
        case 2:
            return kStyle2;
        default:
            // An unknown style gives an empty list, so a loop over it simply adds nothing.
            return {};
    }
}

}  // namespace qel::video
