/*
 * Builds small PNGs and scratch files for the loader tests. makeSpec fills a PngSpec, a test may
 * add a palette, palette alphas or a colour key, and encodePng writes the whole through libpng
 * into a byte vector. TempDir puts such bytes on disk and returns the path that the loader opens;
 * it has to outlive the use of that path.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

namespace gltest {

// A PNG made by the test: raw rows in the file's own layout.
struct PngSpec {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<uint8_t> rows;  // packed rows as libpng writes them
    std::vector<png_color> palette;
    // May be shorter than the palette; entries past its end are opaque.
    std::vector<uint8_t> trns;  // palette alphas
    bool trnsColour = false;    // a colour key for grey/RGB images
    png_color_16 key{};
};

inline PngSpec makeSpec(int width, int height, int colorType, int bitDepth, std::vector<uint8_t> rows) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.bitDepth = bitDepth;
    spec.rows = std::move(rows);
    return spec;
}

inline std::vector<uint8_t> encodePng(const PngSpec& spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; the caller then gets an empty vector, which
    // stands for failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Sends libpng's output to the vector instead of a FILE; the callback gets it back through the
    // io pointer.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* buffer = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            buffer->insert(buffer->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.trns.empty()) png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    if (spec.trnsColour) {
        // png_set_tRNS takes a non-const pointer and spec is const, so it gets a copy.
        png_color_16 key = spec.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // The row length comes from the data: 12 bytes over 2 rows give 6. Height must not be zero,
    // and rows must divide evenly.
    const size_t rowBytes = spec.rows.size() / static_cast<size_t>(spec.height);
    for (int y = 0; y < spec.height; ++y)
        png_write_row(png, const_cast<png_bytep>(spec.rows.data() + static_cast<size_t>(y) * rowBytes));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A scratch folder removed with the object.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/gl_foundation_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string p = file(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // The path is returned even when the file could not be opened.
        return p;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }

private:
    std::filesystem::path path_;
};

}  // namespace gltest
