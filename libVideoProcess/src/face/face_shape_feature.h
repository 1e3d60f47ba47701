#pragma once

#include <array>

namespace qel::video {

// Face-shape areas: the numbers by which a caller switches an adjustment on
// and sets its strength (the decimal text of each is its key under
// "face_shape_area_option").
enum FaceShapeFeature : int {
    kFaceSlim = 100,
    kForehead = 101,
    kFaceContour = 102,
    kFaceLength = 103,
    kFaceWidth = 104,
    kCheekbone = 105,
    kCheek = 106,
    kMandible = 107,
    kChin = 108,
    kEyeEnlarge = 200,
    kEyeDistance = 201,
    kEyeHeight = 202,
    kEyeTail = 203,
    kEyeRound = 204,
    kEyeInnerCorner = 205,
    kEyeOuterCorner = 206,
    kNoseLength = 300,
    kNoseWidth = 301,
    kNoseWing = 302,
    kNoseBridge = 303,
    kNoseSlim = 304,
    kNoseTip = 305,
    kNoseBase = 306,
    kMouthSize = 400,
    kMouthPosition = 401,
    kMouthSmile = 402,
    kMouthLip = 403,
    kEyebrowPosition = 500,
    kEyebrowThickness = 501,
};

inline constexpr std::array<int, 29> kFaceShapeAreaList = {
    kFaceSlim,      kForehead,   kFaceContour,    kFaceLength,      kFaceWidth,        kCheekbone,
    kCheek,         kMandible,   kChin,           kEyeEnlarge,      kEyeDistance,      kEyeHeight,
    kEyeTail,       kEyeRound,   kEyeInnerCorner, kEyeOuterCorner,  kNoseLength,       kNoseWidth,
    kNoseWing,      kNoseBridge, kNoseSlim,       kNoseTip,         kNoseBase,         kMouthSize,
    kMouthPosition, kMouthSmile, kMouthLip,       kEyebrowPosition, kEyebrowThickness,
};

// Warp parts: each warp entry belongs to one, which selects its scale, axis
// ratio, fall-off and custom factor.
enum FaceShapePart : int {
    kPartFaceScale = 1000,
    kPartForehead = 1001,
    kPartContour = 1002,
    kPartContourEven = 1003,
    kPartEyeScale = 1004,
    kPartPupilA = 1005,
    kPartPupilB = 1006,
    kPartEyeTail = 1007,
    kPartEyeInner = 1008,
    kPartEyeOuter = 1009,
    kPartEyeRound = 1010,
    kPartNoseOutline = 1011,
    kPartNoseSlim = 1012,
    kPartNoseLength = 1013,
    kPartNoseBridge = 1014,
    kPartNoseTip = 1015,
    kPartNoseBase = 1016,
    kPartMouthSize = 1017,
    kPartMouthPosition = 1018,
    kPartMouthSmile = 1019,
    kPartMouthLip = 1020,
    kPartEyebrowPosition = 1021,
    kPartEyebrowThickness = 1022,
};

inline constexpr int kFirstFaceShapePart = kPartFaceScale;
inline constexpr int kFaceShapePartCount = kPartEyebrowThickness - kPartFaceScale + 1;

// Custom-factor groups: one factor scales every part of its group.
enum FaceShapeCustomGroup : int {
    kCustomFace = 1,
    kCustomEye = 2,
    kCustomNose = 3,
    kCustomMouth = 4,
    kCustomEyebrow = 5,
};

}  // namespace qel::video
