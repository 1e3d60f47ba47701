#pragma once

// The groups the beauty effect reads, shared with the material files that
// write them; the beauty group itself, which the extension reads too, is public.

#include "util/reflectjson/rapidjson_reflector.h"
#include "vistrel/internal/beauty_effect_option.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

struct FaceBuffingOption {
    float eyePouch = 0.0f;
    float brightenEye = 0.0f;
    float nasolabialFold = 0.0f;
    float whitenTeeth = 0.0f;
    bool operator==(const FaceBuffingOption&) const = default;
};

struct BeautyCustomOption {
    float brightnessFactor = 0.0f;  // brightness change that follows contrast
    bool autoSharpness = false;     // raise sharpening with smoothing
    bool operator==(const BeautyCustomOption&) const = default;
};

// The beauty effect's keys of the engine's private and debug groups.
struct BeautyPrivateOption {
    bool faceBuffing = false;  // the face path: face-region mask and face-detail retouches
    bool operator==(const BeautyPrivateOption&) const = default;
};

struct BeautyDebugOption {
    bool showFaceMask = false;
    bool operator==(const BeautyDebugOption&) const = default;
};

struct BeautyOptions {
    BeautyEffectOption effect;
    FaceBuffingOption faceBuffing;
    BeautyCustomOption custom;
    BeautyPrivateOption privateParam;
    BeautyDebugOption debug;
};

template <typename V>
void reflect(V& v, FaceBuffingOption& s) {
    v(keys::face_buffing::kEyePouch, s.eyePouch);
    v(keys::face_buffing::kBrightenEye, s.brightenEye);
    v(keys::face_buffing::kNasolabialFold, s.nasolabialFold);
    v(keys::face_buffing::kWhitenTeeth, s.whitenTeeth);
}

template <typename V>
void reflect(V& v, BeautyCustomOption& s) {
    v(keys::beauty_custom::kBrightnessFactor, s.brightnessFactor);
    v(keys::beauty_custom::kAutoSharpness, s.autoSharpness);
}

template <typename V>
void reflect(V& v, BeautyPrivateOption& s) {
    v(keys::private_param::kEnableFaceBuffing, s.faceBuffing);
}

template <typename V>
void reflect(V& v, BeautyDebugOption& s) {
    v(keys::debug::kShowBeautyFaceMask, s.showFaceMask);
}

}  // namespace qel::video
