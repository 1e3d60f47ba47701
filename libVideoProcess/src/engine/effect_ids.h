#pragma once

namespace qel::video {

// Public effect ids, as callers name them.
enum PublicEffectId : int {
    kPublicBeauty = 101,
    kPublicColorEnhance = 102,
    kPublicLowlight = 104,
    kPublicSharpen = 105,
    kPublicFaceShape = 201,
    kPublicFilter = 202,
    kPublicMakeup = 203,
    // Map to internal ids that have no effect class.
    kPublicReserved204 = 204,
    kPublicReserved901 = 901,
};

// Internal ids of the effect classes and the chain's conversion nodes.
enum InnerEffectId : int {
    kInnerYUVToTexture = 103,
    kInnerSdrToHdr = 106,
    kInnerHdrToSdr = 107,
    kInnerTextureTransform = 108,
    kInnerBeauty = 201,
    kInnerColorEnhance = 202,
    kInnerLowlight = 203,
    kInnerSharpen = 204,
    kInnerFaceShape = 301,
    kInnerFilter = 302,
    kInnerMakeup = 303,
    kInnerReserved304 = 304,
    kInnerReserved305 = 305,
    kInnerTextureOutput = 900,
    kInnerYUVOutput = 901,
};

// Aggregate observer report of the face effects (not an effect id).
inline constexpr int kFaceEffectsReport = 106;

// What the mappings give for an id without a counterpart.
inline constexpr int kNoEffectId = -1;

// kNoEffectId for ids without a counterpart. 204 and 901 map to 304 and 305,
// which have no effect class and no way back.
int toInnerEffectId(int publicId);
int toPublicEffectId(int innerId);

}  // namespace qel::video
