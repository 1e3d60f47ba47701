/*
 * Holds a constant table with the fixed data of each makeup component, and answers lookups into it
 * by component id. Callers either walk the whole table through the span or fetch one row by id,
 * and the colour lookup builds on that same id search. The mapping from id to face region is
 * separate code that relies on the numeric values of the enum. Nothing here changes at run time,
 * so the functions share no mutable state.
 */
#include "face/makeup_components.h"

#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

// Row order is part of the contract, since makeupColour uses the caller's index directly as the
// row number. Row 0 is black and is returned like any other row; for example, index 1 gives 249,
// 173, 186.
constexpr MakeupRgb kMakeupFaceColors[] = {{0, 0, 0},       {249, 173, 186}, {253, 202, 137},
                                           {255, 146, 113}, {255, 128, 137}, {249, 184, 218}};
constexpr MakeupRgb kMakeupBrowColors[] = {{0, 0, 0}, {15, 10, 6}, {106, 80, 63}};
constexpr MakeupRgb kMakeupEyeColors[] = {{0, 0, 0}, {15, 10, 6}, {106, 80, 63}};
constexpr MakeupRgb kMakeupLipColors[] = {{0, 0, 0},       {221, 99, 98}, {243, 146, 158},
                                          {240, 130, 103}, {182, 57, 97}, {159, 5, 5}};

// Rows follow processing order, not id order: the lip has id 15 but sits second, so an id must not
// be used as an index here. Left and right rows of a pair carry the same option keys, so one
// setting drives both sides while each side keeps its own material base.
constexpr MakeupComponentInfo kComponents[] = {
    {kMakeupBlush, "/blush/blush00", keys::makeup::kBlushStyle, keys::makeup::kBlushStrength, keys::makeup::kBlushColor,
     keys::makeup_custom::kBlushCustomFactor, kMakeupBlendNormal, kMakeupFaceColors},
    {kMakeupLip, "/lip/lip00", keys::makeup::kLipStyle, keys::makeup::kLipStrength, keys::makeup::kLipColor,
     keys::makeup_custom::kLipCustomFactor, kMakeupBlendMultiply, kMakeupLipColors},
    {kMakeupFacial, "/facial/facial00", keys::makeup::kFacialStyle, keys::makeup::kFacialStrength,
     keys::makeup::kFacialColor, keys::makeup_custom::kFacialCustomFactor, kMakeupBlendOverlay, kMakeupFaceColors},
    {kMakeupEyebrowLeft, "/eyebrow/eyebrowleft00", keys::makeup::kBrowStyle, keys::makeup::kBrowStrength,
     keys::makeup::kBrowColor, keys::makeup_custom::kBrowCustomFactor, kMakeupBlendMultiply, kMakeupBrowColors},
    {kMakeupEyebrowRight, "/eyebrow/eyebrowright00", keys::makeup::kBrowStyle, keys::makeup::kBrowStrength,
     keys::makeup::kBrowColor, keys::makeup_custom::kBrowCustomFactor, kMakeupBlendMultiply, kMakeupBrowColors},
    {kMakeupEyeshadowLeft, "/eyeshadow/eyeshadowleft00", keys::makeup::kShadowStyle, keys::makeup::kShadowStrength,
     keys::makeup::kShadowColor, keys::makeup_custom::kShadowCustomFactor, kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupEyeshadowRight, "/eyeshadow/eyeshadowright00", keys::makeup::kShadowStyle, keys::makeup::kShadowStrength,
     keys::makeup::kShadowColor, keys::makeup_custom::kShadowCustomFactor, kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupEyelashLeft, "/eyelash/eyelashleft00", keys::makeup::kLashStyle, keys::makeup::kLashStrength,
     keys::makeup::kLashColor, keys::makeup_custom::kLashCustomFactor, kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupEyelashRight, "/eyelash/eyelashright00", keys::makeup::kLashStyle, keys::makeup::kLashStrength,
     keys::makeup::kLashColor, keys::makeup_custom::kLashCustomFactor, kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupPupilLeft,
     "/pupil/pupilleft00",
     keys::makeup::kPupilStyle,
     keys::makeup::kPupilStrength,
     keys::makeup::kPupilColor,
     keys::makeup_custom::kPupilCustomFactor,
     kMakeupBlendBrightness,
     {}},
    {kMakeupPupilRight,
     "/pupil/pupilright00",
     keys::makeup::kPupilStyle,
     keys::makeup::kPupilStrength,
     keys::makeup::kPupilColor,
     keys::makeup_custom::kPupilCustomFactor,
     kMakeupBlendBrightness,
     {}},
    {kMakeupWocanLeft, "/wocan/wocanleft00", keys::makeup::kWocanStyle, keys::makeup::kWocanStrength,
     keys::makeup::kWocanColor, keys::makeup_custom::kWocanCustomFactor, kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupWocanRight, "/wocan/wocanright00", keys::makeup::kWocanStyle, keys::makeup::kWocanStrength,
     keys::makeup::kWocanColor, keys::makeup_custom::kWocanCustomFactor, kMakeupBlendMultiply, kMakeupEyeColors},
    // The screen eyeshadow shares the eyeshadow's options.
    {kMakeupScreenEyeshadowLeft, "/eyeshadow/eyeshadowscreenleft00", keys::makeup::kShadowStyle,
     keys::makeup::kShadowStrength, keys::makeup::kShadowColor, keys::makeup_custom::kShadowCustomFactor,
     kMakeupBlendNormal, kMakeupEyeColors},
    {kMakeupScreenEyeshadowRight, "/eyeshadow/eyeshadowscreenright00", keys::makeup::kShadowStyle,
     keys::makeup::kShadowStrength, keys::makeup::kShadowColor, keys::makeup_custom::kShadowCustomFactor,
     kMakeupBlendNormal, kMakeupEyeColors},
};

}  // namespace

// The span views static storage, so it stays valid for the life of the program.
std::span<const MakeupComponentInfo> makeupComponents() { return kComponents; }

// A linear search, because row positions don't match ids. The returned pointer refers to the
// static table and must not be freed.
const MakeupComponentInfo* makeupComponentInfo(int id) {
    for (const MakeupComponentInfo& info : kComponents) {
        if (info.id == id) return &info;
    }
    return nullptr;
}

// The switch handles the ids that have a region of their own; the eye ids fall through to the
// range test below.
int makeupRegionClassOf(int id) {
    switch (id) {
        case kMakeupBlush:
        case kMakeupFacial:
            return kMakeupRegionFace;
        case kMakeupEyebrowLeft:
            return kMakeupRegionLeftEyebrow;
        case kMakeupEyebrowRight:
            return kMakeupRegionRightEyebrow;
        case kMakeupLip:
            return kMakeupRegionLip;
        default:
            break;
    }
    // Ids 5 to 14 are left and right pairs with the left one odd, so parity picks the eye: 9 gives
    // the left eye and 14 the right. A new eye component has to keep this range contiguous and the
    // odd-left numbering.
    if (id >= kMakeupEyeshadowLeft && id <= kMakeupScreenEyeshadowRight) {
        return id % 2 == 1 ? kMakeupRegionLeftEye : kMakeupRegionRightEye;
    }
    return kMakeupRegionNone;
}

// The sign test comes before the cast, as a negative index would otherwise turn into a huge
// size_t. Pupil rows have an empty table, so even index 0 gives nullopt for them; the brow tables
// have three rows, so index 2 is their last.
std::optional<MakeupRgb> makeupColour(int id, int index) {
    const MakeupComponentInfo* info = makeupComponentInfo(id);
    if (info == nullptr || index < 0 || static_cast<size_t>(index) >= info->colours.size()) return std::nullopt;
    return info->colours[static_cast<size_t>(index)];
}

}  // namespace qel::video
