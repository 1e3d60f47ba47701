/*
 * Describes the makeup components in one constant table and answers lookups on it by component id.
 * A row ties an id to its material path prefix, its option names, its blend mode and its palette.
 * Colour lookup goes through the row lookup, while the face region is worked out from the id
 * alone, so a new component needs both a row and a region that fits. Everything here is constant
 * and is shared without locking.
 */
#include "gpu_implement/gl/effect/makeup_components.h"

namespace qel::video {
namespace {

// An index into a palette is the colour option's value, so the order of the entries matters:
// inserting one in the middle changes the colour that later indices give.
constexpr MakeupRgb kMakeupFaceColors[] = {{0, 0, 0},       {249, 173, 186}, {253, 202, 137},
                                           {255, 146, 113}, {255, 128, 137}, {249, 184, 218}};
constexpr MakeupRgb kMakeupBrowColors[] = {{0, 0, 0}, {15, 10, 6}, {106, 80, 63}};
constexpr MakeupRgb kMakeupEyeColors[] = {{0, 0, 0}, {15, 10, 6}, {106, 80, 63}};
constexpr MakeupRgb kMakeupLipColors[] = {{0, 0, 0},       {221, 99, 98}, {243, 146, 158},
                                          {240, 130, 103}, {182, 57, 97}, {159, 5, 5}};

// Left and right rows repeat the same option names, so one style, strength and colour drive both
// sides. The path prefix is completed by a style number: "/lip/lip00" with style 3 becomes
// "/lip/lip003". The pupil rows have an empty palette, so no colour index is valid for them.
constexpr MakeupComponentInfo kComponents[] = {
    {kMakeupBlush, "/blush/blush00", "blushStyle", "blushStrength", "blushColor", "blush_custom_factor",
     kMakeupBlendNormal, kMakeupFaceColors},
    {kMakeupLip, "/lip/lip00", "lipStyle", "lipStrength", "lipColor", "lip_custom_factor", kMakeupBlendMultiply,
     kMakeupLipColors},
    {kMakeupFacial, "/facial/facial00", "facialStyle", "facialStrength", "facialColor", "facial_custom_factor",
     kMakeupBlendOverlay, kMakeupFaceColors},
    {kMakeupEyebrowLeft, "/eyebrow/eyebrowleft00", "browStyle", "browStrength", "browColor", "brow_custom_factor",
     kMakeupBlendMultiply, kMakeupBrowColors},
    {kMakeupEyebrowRight, "/eyebrow/eyebrowright00", "browStyle", "browStrength", "browColor", "brow_custom_factor",
     kMakeupBlendMultiply, kMakeupBrowColors},
    {kMakeupEyeshadowLeft, "/eyeshadow/eyeshadowleft00", "shadowStyle", "shadowStrength", "shadowColor",
     "shadow_custom_factor", kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupEyeshadowRight, "/eyeshadow/eyeshadowright00", "shadowStyle", "shadowStrength", "shadowColor",
     "shadow_custom_factor", kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupEyelashLeft, "/eyelash/eyelashleft00", "lashStyle", "lashStrength", "lashColor", "lash_custom_factor",
     kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupEyelashRight, "/eyelash/eyelashright00", "lashStyle", "lashStrength", "lashColor", "lash_custom_factor",
     kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupPupilLeft,
     "/pupil/pupilleft00",
     "pupilStyle",
     "pupilStrength",
     "pupilColor",
     "pupil_custom_factor",
     kMakeupBlendBrightness,
     {}},
    {kMakeupPupilRight,
     "/pupil/pupilright00",
     "pupilStyle",
     "pupilStrength",
     "pupilColor",
     "pupil_custom_factor",
     kMakeupBlendBrightness,
     {}},
    {kMakeupWocanLeft, "/wocan/wocanleft00", "wocanStyle", "wocanStrength", "wocanColor", "wocan_custom_factor",
     kMakeupBlendMultiply, kMakeupEyeColors},
    {kMakeupWocanRight, "/wocan/wocanright00", "wocanStyle", "wocanStrength", "wocanColor", "wocan_custom_factor",
     kMakeupBlendMultiply, kMakeupEyeColors},
    // The screen eyeshadow shares the eyeshadow's options.
    {kMakeupScreenEyeshadowLeft, "/eyeshadow/eyeshadowscreenleft00", "shadowStyle", "shadowStrength", "shadowColor",
     "shadow_custom_factor", kMakeupBlendNormal, kMakeupEyeColors},
    {kMakeupScreenEyeshadowRight, "/eyeshadow/eyeshadowscreenright00", "shadowStyle", "shadowStrength", "shadowColor",
     "shadow_custom_factor", kMakeupBlendNormal, kMakeupEyeColors},
};

}  // namespace

// The span views static storage, so it stays valid after the call and must not be freed.
std::span<const MakeupComponentInfo> makeupComponents() { return kComponents; }

// Scans for the first row with the id; an unknown id gives null, which callers must test.
const MakeupComponentInfo* makeupComponentInfo(int id) {
    for (const MakeupComponentInfo& info : kComponents) {
        if (info.id == id) return &info;
    }
    return nullptr;
}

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
    // Covers the paired eye parts by id range. This relies on left ids being odd and right ids
    // even throughout the range, so renumbering or inserting an id there can swap the eyes. The
    // eyebrows were already handled by the switch.
    if (id >= kMakeupEyeshadowLeft && id <= kMakeupScreenEyeshadowRight) {
        return id % 2 == 1 ? kMakeupRegionLeftEye : kMakeupRegionRightEye;
    }
    return kMakeupRegionNone;
}

std::optional<MakeupRgb> makeupColour(int id, int index) {
    const MakeupComponentInfo* info = makeupComponentInfo(id);
    // For the lip, index 5 gives {159, 5, 5} and index 6 gives none. Index 0 gives {0, 0, 0}, a
    // real value and not none.
    if (info == nullptr || index < 0 || static_cast<size_t>(index) >= info->colours.size()) return std::nullopt;
    return info->colours[static_cast<size_t>(index)];
}

}  // namespace qel::video
