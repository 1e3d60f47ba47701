/*
 * Decodes PNG data into RGBA frames through libpng, from a memory block or a file. Both entry
 * points follow the order libpng needs: create the structures, arm the jump target, read the
 * header, request the conversions, update the info, allocate the frame and read the pixels through
 * row pointers that refer directly to it. libpng reports errors by jumping back to the setjmp
 * point, where an empty pointer is returned. A Decode object holds the libpng structures and the
 * open file and releases them on each way out.
 */
#include "gpu_implement/gl/resources/image_util.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "foundation/engine_logger.h"
#include "util/regular_file.h"

namespace qel::video {
namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    // Stays at or below size, so the remaining length computed by subtraction cannot wrap.
    size_t offset;
};

void pngReaderCallback(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader == nullptr || length > reader->size - reader->offset) {
        png_error(png, "pngReaderCallback failed");
        return;
    }
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void pngErrorCallback(png_structp png, png_const_charp message) {
    VE_LOGE("libpng thorw error: %s", message != nullptr ? message : "");
    // libpng expects an error handler not to return, so control goes back to the latest setjmp.
    png_longjmp(png, 1);
}

void pngWarningCallback(png_structp /*png*/, png_const_charp /*message*/) {}

// Every colour type and depth becomes 8-bit RGBA.
void applyTransforms(png_structp png, png_infop info) {
    // Read before any conversion is requested, so the tests below see the file's own format.
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Alpha comes either from the file's tRNS chunk or from the opaque filler below, never both;
    // images with an alpha channel need neither.
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE) &&
        !hasTrns) {
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
}

// State that must survive a longjmp back into the reading call.
struct Decode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    std::shared_ptr<ARGBFrame> frame;
    std::vector<png_bytep> rows;

    ~Decode() {
        // The structures go before the file that libpng may still refer to.
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

// Allocates the frame once the decoded rows are known to be width x 4 bytes.
bool makeFrame(Decode& d, png_uint_32 width, png_uint_32 height) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // Meaningful only after png_read_update_info, when the row size reflects the requested
    // conversions. With a larger row size libpng would write past the end of each row.
    if (png_get_rowbytes(d.png, d.info) != rowBytes) return false;
    d.frame = std::make_shared<ARGBFrame>();
    d.frame->width = static_cast<int>(width);
    d.frame->height = static_cast<int>(height);
    d.frame->size = static_cast<int>(rowBytes * height);
    d.frame->data.assign(rowBytes * height, 0);
    return true;
}

}  // namespace

std::shared_ptr<ARGBFrame> ImageUtil::loadPngFromMemory(const void* data, const uint32_t& size, bool topDown) {
    if (data == nullptr || size == 0) return nullptr;
    MemoryReader reader{static_cast<const uint8_t*>(data), size, 0};
    Decode d;
    // The null handlers keep libpng's default error handling, so failures here bypass
    // pngErrorCallback and its log.
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (d.png == nullptr) return nullptr;
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr) return nullptr;
    // Must precede the first call that can fail by jumping.
    if (setjmp(png_jmpbuf(d.png))) return nullptr;

    png_set_read_fn(d.png, &reader, pngReaderCallback);
    png_read_info(d.png, d.info);
    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    if (width < 1 || width > static_cast<png_uint_32>(kMaxDimension) || height < 1 ||
        height > static_cast<png_uint_32>(kMaxDimension)) {
        VE_LOGE("width or height is invalid, width: %d, height: %d.", static_cast<int>(width),
                static_cast<int>(height));
        return nullptr;
    }
    applyTransforms(d.png, d.info);
    png_read_update_info(d.png, d.info);
    if (!makeFrame(d, width, height)) return nullptr;

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    d.rows.resize(height);
    for (png_uint_32 i = 0; i < height; ++i) {
        // Bottom-up order, with 3 rows: decoded row 0 goes to 2, 1 stays and 2 goes to 0.
        const size_t target = topDown ? i : height - 1 - i;
        d.rows[i] = d.frame->data.data() + target * rowBytes;
    }
    // Passing all rows at once lets libpng fill interlaced images over several passes.
    png_read_image(d.png, d.rows.data());
    return d.frame;
}

std::shared_ptr<ARGBFrame> ImageUtil::loadPngFromFile(const char* path) {
    if (path == nullptr) return nullptr;
    Decode d;
    // Ownership passes to Decode, whose destructor closes the file on each return.
    d.file = openRegularFile(path).release();
    if (d.file == nullptr) {
        VE_LOGE("path = %s, fopen failed.", path);
        return nullptr;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof(signature), d.file) != sizeof(signature) ||
        png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        VE_LOGE("path = %s, is not recognized as a PNG file.", path);
        return nullptr;
    }
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorCallback, pngWarningCallback);
    if (d.png == nullptr) {
        VE_LOGE("path = %s, png_create_read_struct failed.", path);
        return nullptr;
    }
    d.info = png_create_info_struct(d.png);
    if (d.info == nullptr) {
        VE_LOGE("path = %s, png_create_info_struct failed.", path);
        return nullptr;
    }
    // The same cap as for memory, so a forged header cannot ask for more.
    png_set_user_limits(d.png, kMaxDimension, kMaxDimension);

    if (setjmp(png_jmpbuf(d.png))) {
        VE_LOGE("path = %s, Error during init_io, libpng ver: %s.", path, png_get_libpng_ver(d.png));
        return nullptr;
    }
    png_init_io(d.png, d.file);
    // The signature check already consumed 8 bytes; without this libpng would look for the
    // signature after them.
    png_set_sig_bytes(d.png, 8);
    png_read_info(d.png, d.info);
    applyTransforms(d.png, d.info);
    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    png_read_update_info(d.png, d.info);

    // Replaces the earlier jump target, so errors from here on are logged as pixel reading and
    // drop the frame.
    if (setjmp(png_jmpbuf(d.png))) {
        VE_LOGE("path = %s, Error during read_image, libpng ver: %s.", path, png_get_libpng_ver(d.png));
        d.frame.reset();
        return nullptr;
    }
    if (!makeFrame(d, width, height)) {
        VE_LOGE("path = %s, Error during read_image, libpng ver: %s.", path, png_get_libpng_ver(d.png));
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    d.rows.resize(height);
    for (png_uint_32 i = 0; i < height; ++i) d.rows[i] = d.frame->data.data() + i * rowBytes;
    png_read_image(d.png, d.rows.data());
    return d.frame;
}

}  // namespace qel::video
