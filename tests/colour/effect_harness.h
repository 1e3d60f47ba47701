#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effect_fixture.h"

namespace qel::video::test {

// A picture of one colour.
inline std::vector<uint8_t> solidRGBA(int w, int h, Pixel colour) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) std::copy(colour.begin(), colour.end(), rgba.begin() + i);
    return rgba;
}

// Every channel through most of its range, in steps that fall between the
// grid points of any table.
inline std::vector<uint8_t> colourSweepRGBA(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
            p[3] = 255;
        }
    return rgba;
}

}  // namespace qel::video::test
