#pragma once

#include <vector>

#include <cstdint>

namespace qel::video {

// A 3D LUT laid out as tiles of a 2D texture: one lutSize x lutSize tile per
// blue step, red along x and green along y inside a tile.
struct LutImage {
    int width = 0;
    int height = 0;
    int lutSize = 0;
    // ".cube": R, G, B per texel; PNG: R, G, B, A. Rows top-down, packed.
    std::vector<uint8_t> pixels;
};

}  // namespace qel::video
