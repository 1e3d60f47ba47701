#pragma once

namespace qel::video {

enum class ColourStandard { kBt601, kBt709, kBt2020 };

struct ColourSpace {
    ColourStandard standard;
    bool fullRange;
};

// The one reading of a frame's matrix and range codes, shared by the upload
// to RGBA and the conversion back, so an empty chain keeps a frame's colours
// whatever its codes. Matrix 3 and 4 are BT.601, 7 and 8 BT.2020, 1 and every
// other set code BT.709; an unset matrix (-1) is limited BT.601. Range 1 is
// full, any other code limited.
constexpr ColourSpace colourSpaceFor(int matrix, int range) {
    if (matrix == -1) return {ColourStandard::kBt601, false};
    const bool full = range == 1;
    switch (matrix) {
        case 3:
        case 4:
            return {ColourStandard::kBt601, full};
        case 7:
        case 8:
            return {ColourStandard::kBt2020, full};
        default:
            return {ColourStandard::kBt709, full};
    }
}

}  // namespace qel::video
