#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>
#include <png.h>

#include "astronaut_photo.h"

// Top-down RGBA pictures read from and written to PNG files, and packed I420
// frames (planes back to back) made from them, for the tests that push whole
// pictures through the engine. Programs that use them link PNG and libyuv.
namespace qel::video::test {

struct RgbaImage {
    int w = 0, h = 0;
    std::vector<uint8_t> bytes;
};

// Empty (0 x 0) when the file cannot be read.
inline RgbaImage readPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr) == 0) return {};
    out.w = static_cast<int>(image.width);
    out.h = static_cast<int>(image.height);
    return out;
}

inline bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// <test output folder>/<name>, the folder made when missing.
inline std::string outputPath(const std::string& name) {
    std::filesystem::create_directories(ZELKA_TEST_OUTPUT_DIR);
    return std::string(ZELKA_TEST_OUTPUT_DIR) + "/" + name;
}

// Saves a picture of a run as <test output folder>/<name>.png.
inline void savePicture(const std::vector<uint8_t>& rgba, int w, int h, const std::string& name) {
    const std::string path = outputPath(name + ".png");
    EXPECT_TRUE(writePng(path, rgba, w, h)) << path;
}

// Empty when `rgba` holds fewer than w x h pixels. libyuv names formats by their
// order in a little-endian word: R, G, B, A bytes are "ABGR".
inline std::vector<uint8_t> rgbaToI420(const std::vector<uint8_t>& rgba, int w, int h) {
    if (rgba.size() < static_cast<size_t>(w) * h * 4) return {};
    const int cw = (w + 1) / 2;
    const size_t ySize = static_cast<size_t>(w) * h;
    std::vector<uint8_t> yuv(ySize + 2 * static_cast<size_t>(cw) * ((h + 1) / 2));
    uint8_t* y = yuv.data();
    uint8_t* u = y + ySize;
    uint8_t* v = u + static_cast<size_t>(cw) * ((h + 1) / 2);
    libyuv::ABGRToI420(rgba.data(), w * 4, y, w, u, cw, v, cw, w, h);
    return yuv;
}

inline std::vector<uint8_t> i420ToRgba(const std::vector<uint8_t>& yuv, int w, int h) {
    const int cw = (w + 1) / 2;
    const uint8_t* y = yuv.data();
    const uint8_t* u = y + static_cast<size_t>(w) * h;
    const uint8_t* v = u + static_cast<size_t>(cw) * ((h + 1) / 2);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    libyuv::I420ToABGR(y, w, u, cw, v, cw, rgba.data(), w * 4, w, h);
    return rgba;
}

// The top kFrameHeight rows of the astronaut photo as RGBA; empty when the photo
// is missing or not kFrameWidth wide.
inline std::vector<uint8_t> astronautFrameRGBA() {
    const RgbaImage photo = readPng(sourcePath("tests/data/astronaut.png"));
    if (photo.w != kFrameWidth || photo.h < kFrameHeight) return {};
    std::vector<uint8_t> rgba = photo.bytes;
    rgba.resize(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4);
    return rgba;
}

// Saves a packed I420 frame as <test output folder>/<name>.png.
inline void saveI420Picture(const std::vector<uint8_t>& yuv, int w, int h, const std::string& name) {
    savePicture(i420ToRgba(yuv, w, h), w, h, name);
}

}  // namespace qel::video::test
