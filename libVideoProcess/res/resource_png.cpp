/*
 * Writes generated images to PNG files through libpng, or checks the files in a folder by decoding
 * them and comparing size, color type, pixels, palette and transparency with the generator's
 * images. runResourceTool takes the mode from the command line and passes the images one by one to
 * writePng or readPng. The check works on decoded content, so a file that was merely compressed
 * differently still passes. One bad file does not stop the run; it only makes the exit code 1.
 */
#include "resource_png.h"

#include <cstdio>
#include <cstring>

namespace vp_res {

bool writePng(const std::string& path, const Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to here, so this has to stand before the calls that
    // write. A file cut short by such an error stays on disk.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, image.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Both tables must be set before png_write_info, which writes them ahead of the pixels. An
    // RGBA image skips them, so its palette and trns have to be empty or verify reports a
    // difference.
    if (image.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
        png_set_tRNS(png, info, image.trns.data(), static_cast<int>(image.trns.size()), nullptr);
    }
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Every type but palette is stepped as four bytes per pixel: at width 360, RGBA row 2 starts
    // at byte 2 x 360 x 4 = 2880.
    const size_t channels = image.colorType == PNG_COLOR_TYPE_PALETTE ? 1 : 4;
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + static_cast<size_t>(y) * image.width * channels);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

bool readPng(const std::string& path, Image& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    out.pixels.clear();
    for (int y = 0; y < out.height; ++y) out.pixels.insert(out.pixels.end(), rows[y], rows[y] + rowBytes);
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count)) out.palette.assign(palette, palette + count);
    png_bytep trns = nullptr;
    int trnsCount = 0;
    if (png_get_tRNS(png, info, &trns, &trnsCount, nullptr)) out.trns.assign(trns, trns + trnsCount);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    // Other depths have been copied to out as well, but packed differently (a 4-bit row of 10
    // pixels takes 5 bytes), so out is usable only on true.
    return depth == 8;
}

static bool samePalette(const std::vector<png_color>& a, const std::vector<png_color>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
    return true;
}

int runResourceTool(int argc, char** argv, const std::vector<Image>& images) {
    if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "verify") != 0)) {
        std::fprintf(stderr, "usage: %s write|verify <folder>\n", argv[0]);
        return 2;
    }
    const bool write = std::strcmp(argv[1], "write") == 0;
    const std::string folder = argv[2];
    int failures = 0;
    for (const Image& image : images) {
        const std::string path = folder + "/" + image.file;
        if (write) {
            if (!writePng(path, image)) {
                std::fprintf(stderr, "%s: cannot write\n", path.c_str());
                ++failures;
            }
            continue;
        }
        // Made anew for each file, since readPng assigns palette and trns only when the file has
        // them and a reused Image would keep the last ones.
        Image stored;
        if (!readPng(path, stored) || stored.width != image.width || stored.height != image.height ||
            stored.colorType != image.colorType || stored.pixels != image.pixels ||
            !samePalette(stored.palette, image.palette) || stored.trns != image.trns) {
            std::fprintf(stderr, "%s: differs from what the generator makes; run it with write\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace vp_res
