#pragma once

#include <array>
#include <span>
#include <utility>

#include "face/face_shape_feature.h"

namespace qel::video {

// What a warp part contributes to its entries. A part without a ratio or
// factor has them computed from the face by the entry that uses it.
struct FaceShapePartInfo {
    int group;
    float scale;
    bool hasRatio;
    std::array<float, 2> ratio;
    bool hasFactor;
    std::array<float, 3> factor;
};

// The static row of a part in kFirstFaceShapePart .. kPartEyebrowThickness.
const FaceShapePartInfo& faceShapePart(int part);

// Whether the remap evaluates the entries of this part at every output pixel
// in place of the motion map: the eye entries reach a few map texels at most.
bool isFaceShapeFinePart(int part);

// The process-wide custom factor of a part: 1 until its group is changed.
// Safe to read and write from any thread.
float faceShapeCustomFactor(int part);
// Sets the factor of every part of the group; other group numbers do nothing.
void setFaceShapeCustomFactor(int group, float factor);

using FaceShapeAreaValue = std::pair<int, int>;

// Intensities a new face-shape program starts with.
std::span<const FaceShapeAreaValue> faceShapeDefaultAreas();

inline constexpr int kFaceShapeStyleCount = 3;
// Area percentages of styles 0, 1 and 2.
std::span<const FaceShapeAreaValue> faceShapeStylePreset(int style);

}  // namespace qel::video
