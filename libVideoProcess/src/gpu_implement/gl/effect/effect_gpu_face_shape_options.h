#pragma once

// The groups the face-shape effect reads, shared with the material files that
// write them.

#include <cstdint>

#include "gpu_implement/gl/effect/effect_debug_options.h"
#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

struct FaceShapeBeautyOption {
    bool enable = false;
    int32_t style = 0;      // a style preset
    int32_t intensity = 0;  // the preset's level
    bool operator==(const FaceShapeBeautyOption&) const = default;
};

// One area's strength; the store keeps one entry per area.
struct FaceShapeAreaOption {
    int32_t area = 0;  // a face-shape area id; positive for a real area
    int32_t strength = 0;
    bool operator==(const FaceShapeAreaOption&) const = default;
};

// Scales of the feature groups' movements.
struct FaceShapeCustomOption {
    float faceCustomFactor = 1.0f;
    float eyeCustomFactor = 1.0f;
    float noseCustomFactor = 1.0f;
    float mouthCustomFactor = 1.0f;
    float eyebrowCustomFactor = 1.0f;
    bool operator==(const FaceShapeCustomOption&) const = default;
};

template <typename V>
void reflect(V& v, FaceShapeBeautyOption& s) {
    v(keys::face_shape_beauty::kEnable, s.enable);
    v(keys::face_shape_beauty::kStyle, s.style);
    v(keys::face_shape_beauty::kIntensity, s.intensity);
}

template <typename V>
void reflect(V& v, FaceShapeAreaOption& s) {
    v(keys::face_shape_area::kArea, s.area, kEnumKind);
    v(keys::face_shape_area::kStrength, s.strength);
}

template <typename V>
void reflect(V& v, FaceShapeCustomOption& s) {
    v(keys::face_shape_custom::kFaceCustomFactor, s.faceCustomFactor);
    v(keys::face_shape_custom::kEyeCustomFactor, s.eyeCustomFactor);
    v(keys::face_shape_custom::kNoseCustomFactor, s.noseCustomFactor);
    v(keys::face_shape_custom::kMouthCustomFactor, s.mouthCustomFactor);
    v(keys::face_shape_custom::kEyebrowCustomFactor, s.eyebrowCustomFactor);
}

// The face-shape effect's options, group by group.
struct FaceShapeOptions {
    FaceShapeBeautyOption shape;
    FaceShapeCustomOption custom;
    LandmarkDebugOption debug;
};

}  // namespace qel::video
