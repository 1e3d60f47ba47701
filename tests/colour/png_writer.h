#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../gl_foundation/png_fixture.h"

namespace qel::video::test {

// Writes packed RGBA rows, top-down, as an 8-bit RGBA PNG file.
inline bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
    const std::vector<uint8_t> bytes = gltest::encodePng(gltest::makeSpec(w, h, PNG_COLOR_TYPE_RGBA, 8, rgba));
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace qel::video::test
