#pragma once

#include <cstdint>
#include <vector>

namespace qel::video {

// A decoded image: bytes R, G, B, A; rows top-down, stride width x 4.
struct ARGBFrame {
    int width = 0;
    int height = 0;
    int size = 0;  // width x height x 4
    std::vector<uint8_t> data;
};

}  // namespace qel::video
