#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qel::video {

// Component ids: the key of a component's record and the makeup type its
// shader program is compiled for.
enum MakeupType : int {
    kMakeupBlush = 1,
    kMakeupFacial = 2,
    kMakeupEyebrowLeft = 3,
    kMakeupEyebrowRight = 4,
    kMakeupEyeshadowLeft = 5,
    kMakeupEyeshadowRight = 6,
    kMakeupEyelashLeft = 7,
    kMakeupEyelashRight = 8,
    kMakeupPupilLeft = 9,
    kMakeupPupilRight = 10,
    kMakeupWocanLeft = 11,
    kMakeupWocanRight = 12,
    kMakeupScreenEyeshadowLeft = 13,
    kMakeupScreenEyeshadowRight = 14,
    kMakeupLip = 15,
};

enum MakeupBlendType : int {
    kMakeupBlendNormal = 0,
    kMakeupBlendMultiply = 1,
    kMakeupBlendOverlay = 3,
    kMakeupBlendBrightness = 12,
};

enum MakeupRegionClass : int {
    kMakeupRegionNone = 0,
    kMakeupRegionFace = 1,
    kMakeupRegionLeftEye = 2,
    kMakeupRegionRightEye = 3,
    kMakeupRegionLip = 4,
    kMakeupRegionLeftEyebrow = 5,
    kMakeupRegionRightEyebrow = 6,
};

struct MakeupRgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// What is fixed per component: material base (appended to the makeup root),
// option keys, colour table and blend mode.
struct MakeupComponentInfo {
    int id;
    std::string_view base;
    std::string_view styleKey;
    std::string_view strengthKey;
    std::string_view colourKey;
    std::string_view customFactorKey;
    int blendType;
    std::span<const MakeupRgb> colours;  // empty: the component takes no colour
};

// Every component, in the order they are updated and drawn.
std::span<const MakeupComponentInfo> makeupComponents();
// Null for an id outside the table.
const MakeupComponentInfo* makeupComponentInfo(int id);
int makeupRegionClassOf(int id);
// The colour row of a component; none for a component without a table or an
// index outside it.
std::optional<MakeupRgb> makeupColour(int id, int index);

}  // namespace qel::video
