#pragma once

// PNG files of the resource generators: what a generator makes, and the
// write / verify command line every generator shares.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vp_res {

struct Image {
    std::string file;
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGBA;
    std::vector<uint8_t> pixels;  // rows top-down; RGBA or palette indices
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;
};

bool writePng(const std::string& path, const Image& image);
// Reads a PNG without transforms; false unless it holds 8-bit samples.
bool readPng(const std::string& path, Image& out);

//   <tool> write  <folder>   writes every image
//   <tool> verify <folder>   fails when a file differs from what the tool makes
int runResourceTool(int argc, char** argv, const std::vector<Image>& images);

}  // namespace vp_res
