/*
 * Translates effect ids between the callers' numbering and the engine's by searching small
 * constant tables. The two number ranges overlap, so an id means nothing without its side: public
 * 201 is face shape and maps to 301, while internal 201 is beauty and maps back to 101.
 */
#include "engine/effect_ids.h"

namespace qel::video {
namespace {

struct EffectIdPair {
    int publicId;
    int innerId;
};

// Serves both directions.
constexpr EffectIdPair kEffectIds[] = {
    {kPublicBeauty, kInnerBeauty},   {kPublicColorEnhance, kInnerColorEnhance}, {kPublicLowlight, kInnerLowlight},
    {kPublicSharpen, kInnerSharpen}, {kPublicFaceShape, kInnerFaceShape},       {kPublicFilter, kInnerFilter},
    {kPublicMakeup, kInnerMakeup},
};

// Public to internal only.
constexpr EffectIdPair kOneWayEffectIds[] = {
    {kPublicReserved204, kInnerReserved304},
    {kPublicReserved901, kInnerReserved305},
};

}  // namespace

int toInnerEffectId(int publicId) {
    for (const EffectIdPair& pair : kEffectIds) {
        if (pair.publicId == publicId) return pair.innerId;
    }
    // Kept in a separate table so that toPublicEffectId, which does not search it, gives
    // kNoEffectId for 304 and 305.
    for (const EffectIdPair& pair : kOneWayEffectIds) {
        if (pair.publicId == publicId) return pair.innerId;
    }
    return kNoEffectId;
}

int toPublicEffectId(int innerId) {
    for (const EffectIdPair& pair : kEffectIds) {
        if (pair.innerId == innerId) return pair.publicId;
    }
    return kNoEffectId;
}

}  // namespace qel::video
