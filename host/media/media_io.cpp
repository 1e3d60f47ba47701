/*
 * Moves still pictures and raw video between disk and memory, with packed BGR pixels for PNG and
 * JPEG and planar 4:2:0 frames for Y4M. Picture calls pick a codec from the file name; the Y4M
 * reader and writer each keep a stdio handle between calls, so open must succeed before frames are
 * moved. The picture readers and the Y4M reader follow one order: parse the header, check the
 * claimed size against fixed limits and against the file's length, and only then allocate pixels.
 * Failures come back as false plus a message, and libjpeg's fatal errors are turned into that form
 * by a long jump. Two converters link the BGR and the 8-bit planar layouts.
 */
#include "media_io.h"

#include <jpeglib.h>
#include <libyuv.h>
#include <png.h>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstring>

namespace qel::host {
namespace {

// Only the name is lower-cased, so the suffix must be passed in lower case: "A.PNG" matches
// ".png", but nothing would match ".PNG".
bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// The size of a regular file, -1 for anything else (a pipe has no size to check).
int64_t regularFileSize(FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// Works in two stages: the begin call parses just the header, so both size checks run before any
// pixel memory is reserved, and the finish call decodes into the caller's buffer.
bool readPng(const std::string& path, BgrImage* image, std::string* error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &fclose);
    if (!file) {
        *error = "cannot open: " + std::string(std::strerror(errno));
        return false;
    }
    const int64_t fileSize = regularFileSize(file.get());
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&png, file.get())) {
        *error = png.message;
        return false;
    }
    if (std::string size = mediaSizeError(png.width, png.height); !size.empty()) {
        // After a successful begin, libpng holds decoder state that an early return has to
        // release. The finish call and failing libpng calls release it themselves.
        png_image_free(&png);
        *error = size;
        return false;
    }
    // Deflate packs at most 1032 bytes into one, and a row holds at least one
    // bit per pixel and its filter byte: a smaller file cannot hold the picture.
    const int64_t leastRaw = int64_t(png.height) * (1 + (int64_t(png.width) + 7) / 8);
    // Example: 1000x1000 needs at least 1000 * (1 + 125) = 126000 raw bytes, so a file of 122
    // bytes (at most 125904 unpacked) is refused and one of 123 passes. A size of -1, as for a
    // pipe, skips the test.
    if (fileSize >= 0 && fileSize * 1032 < leastRaw) {
        png_image_free(&png);
        *error = "claims " + std::to_string(png.width) + "x" + std::to_string(png.height) + " pixels, more than its " +
                 std::to_string(fileSize) + " bytes can hold";
        return false;
    }
    // Has to be set before PNG_IMAGE_SIZE, which works out the buffer from the format as well as
    // the dimensions: three bytes per pixel here.
    png.format = PNG_FORMAT_BGR;
    image->width = static_cast<int32_t>(png.width);
    image->height = static_cast<int32_t>(png.height);
    image->pixels.resize(PNG_IMAGE_SIZE(png));
    // The stride of 0 means rows packed without padding, the layout that the writers and
    // converters also assume. With a null background, libpng blends transparent pixels onto what
    // the buffer already holds.
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        *error = png.message;
        return false;
    }
    return true;
}

// The libjpeg manager must stay the first member: the library hands back a pointer to it, and
// onJpegError casts that pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit never returns, and the default one ends the process. The
// text is formatted before the jump because it lives in the struct owned by the calling function,
// which is still active.
void onJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->jump, 1);
}

// A warning means damaged data (libjpeg would fill the rest with grey): refused.
void onJpegMessage(j_common_ptr info, int level) {
    // Negative levels are warnings; zero and above are trace messages, dropped here.
    if (level < 0) onJpegError(info);
}

bool readJpeg(const std::string& path, BgrImage* image, std::string* error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &fclose);
    if (!file) {
        *error = "cannot open: " + std::string(std::strerror(errno));
        return false;
    }
    const int64_t fileSize = regularFileSize(file.get());
    jpeg_decompress_struct info{};
    JpegError err{};
    // Fills in every default handler first, so the two replacements have to come after it.
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = &onJpegError;
    err.base.emit_message = &onJpegMessage;
    // Returns 0 when first reached and 1 when onJpegError jumps back. It has to precede
    // jpeg_create_decompress, which can itself fail. The jump runs no destructors, so no object
    // that needs one may be created after this point and still be alive during a libjpeg call; the
    // file handle is declared earlier and closes on return.
    if (setjmp(err.jump)) {
        *error = err.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    // TRUE makes a stream that holds only tables, with no picture, an error.
    jpeg_read_header(&info, TRUE);
    if (std::string size = mediaSizeError(info.image_width, info.image_height); !size.empty()) {
        jpeg_destroy_decompress(&info);
        *error = size;
        return false;
    }
    // Huffman coding spends at least one bit on every 8x8 block of the first
    // component, and a progressive file allocates the whole picture's
    // coefficients before it reads any of them. Arithmetic coding can go below
    // a bit only on flat colour; such a file is refused as well.
    const int64_t blocks = ((int64_t(info.image_width) + 7) / 8) * ((int64_t(info.image_height) + 7) / 8);
    // Example: 800x600 has 100 * 75 = 7500 blocks, so 937 bytes (7496 bits) are refused and 938
    // pass. Unknown sizes skip the test.
    if (fileSize >= 0 && fileSize * 8 < blocks) {
        jpeg_destroy_decompress(&info);
        *error = "claims " + std::to_string(info.image_width) + "x" + std::to_string(info.image_height) +
                 " pixels, more than its " + std::to_string(fileSize) + " bytes can hold";
        return false;
    }
    // Belongs between the two calls around it: reading the header resets the output colour space
    // to a default, and starting the decoder fixes it.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    // The output dimensions are valid only once decompression has started.
    image->width = static_cast<int32_t>(info.output_width);
    image->height = static_cast<int32_t>(info.output_height);
    image->pixels.resize(size_t(image->width) * image->height * 3);
    // Each read advances output_scanline by the row delivered, which both ends the loop and places
    // the next row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->pixels.data() + size_t(info.output_scanline) * image->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Reads on to the end marker, so damage found there still fails the call although the pixels
    // are already filled in.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// "W640" style header fields.
bool headerInt(const std::string& token, int32_t* value) {
    // Skips the letter, so the token must not be empty. "W640" gives 640; "W", "W640x", "W0" and a
    // number too big for 32 bits are all refused, the third after storing its 0.
    const auto r = std::from_chars(token.data() + 1, token.data() + token.size(), *value);
    return r.ec == std::errc() && r.ptr == token.data() + token.size() && *value > 0;
}

}  // namespace

// An empty result means the size is acceptable. The arguments are 64-bit so that large unsigned
// header values arrive without turning negative, and the sides are tested before the product is
// formed.
std::string mediaSizeError(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return "has no pixels";
    if (width > kMaxMediaSide || height > kMaxMediaSide || width * height > kMaxMediaPixels)
        return "claims " + std::to_string(width) + "x" + std::to_string(height) + " pixels; at most " +
               std::to_string(kMaxMediaSide) + " per side and " + std::to_string(kMaxMediaPixels) + " in all are read";
    return {};
}

// Judges by the name alone; the file is not opened.
bool isPictureName(const std::string& path) {
    return endsWith(path, ".png") || endsWith(path, ".jpg") || endsWith(path, ".jpeg");
}

bool isVideoName(const std::string& path) { return endsWith(path, ".y4m"); }

// Chroma sides round up, so odd sizes keep their last column and row: 5x3 takes 15 + 2 * 3 * 2 =
// 27 bytes at one byte per sample and 54 at two. Negative sides would wrap to huge values.
size_t pictureBytes(int32_t w, int32_t h, int32_t bytesPerSample) {
    const size_t cw = (size_t(w) + 1) / 2, ch = (size_t(h) + 1) / 2;
    return (size_t(w) * h + 2 * cw * ch) * size_t(bytesPerSample);
}

// Every name without a JPEG ending goes to the PNG reader, so a file of another kind fails with
// libpng's message.
bool readPicture(const std::string& path, BgrImage* image, std::string* error) {
    if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return readJpeg(path, image, error);
    return readPng(path, image, error);
}

bool writeJpeg(const std::string& path, const BgrImage& image, int quality, std::string* error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &fclose);
    if (!file) {
        *error = "cannot write: " + std::string(std::strerror(errno));
        return false;
    }
    jpeg_compress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = &onJpegError;
    // Same jump scheme as in readJpeg, armed before the compressor is created. Warnings keep
    // libjpeg's default handling here.
    if (setjmp(err.jump)) {
        *error = err.message;
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    // Derives its settings from the input colour space, so that must be set already, and it resets
    // the quantisation tables, so the quality must follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but compression only reads through it.
        auto* row = const_cast<JSAMPROW>(image.pixels.data() + size_t(info.next_scanline) * image.width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The handle's deleter discards the result of fclose, so this is the last place where a failed
    // write, such as on a full disk, can be reported.
    if (std::fflush(file.get()) != 0) {
        *error = "cannot write: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

// An unknown ending is refused before any file is created.
bool writePicture(const std::string& path, const BgrImage& image, std::string* error) {
    if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return writeJpeg(path, image, 95, error);
    if (endsWith(path, ".png")) return writePng(path, image, error);
    *error = "a picture is written as .png, .jpg or .jpeg";
    return false;
}

bool writePng(const std::string& path, const BgrImage& image, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_BGR;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        *error = png.message;
        return false;
    }
    return true;
}

// libyuv's RGB24 is stored blue first, which matches the BGR input. The planes follow each other
// without gaps: for 5x3, Y starts at 0, U at 15 and V at 21.
YuvPicture bgrToI420(const BgrImage& image) {
    YuvPicture p;
    p.width = image.width;
    p.height = image.height;
    p.bytes.resize(pictureBytes(p.width, p.height, 1));
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    uint8_t* y = p.bytes.data();
    uint8_t* u = y + size_t(p.width) * p.height;
    uint8_t* v = u + size_t(cw) * ch;
    libyuv::RGB24ToI420(image.pixels.data(), image.width * 3, y, p.width, u, cw, v, cw, p.width, p.height);
    return p;
}

// Plane offsets count one byte per sample, so the picture must be 8-bit; its depth is not checked.
BgrImage i420ToBgr(const YuvPicture& p) {
    BgrImage image;
    image.width = p.width;
    image.height = p.height;
    image.pixels.resize(size_t(p.width) * p.height * 3);
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    const uint8_t* y = p.bytes.data();
    const uint8_t* u = y + size_t(p.width) * p.height;
    const uint8_t* v = u + size_t(cw) * ch;
    libyuv::I420ToRGB24(y, p.width, u, cw, v, cw, image.pixels.data(), p.width * 3, p.width, p.height);
    return image;
}

// The error string must be empty on entry: the header loop uses it as its failure flag, and
// leftover text would make a good file fail.
bool Y4mReader::open(const std::string& path, std::string* error) {
    frames_ = 0;
    error_.clear();
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) {
        *error = "cannot open: " + std::string(std::strerror(errno));
        return false;
    }
    // The header line: at most 511 bytes before its newline.
    std::string header;
    for (int c; (c = std::fgetc(file_.get())) != '\n';) {
        if (c == EOF) {
            *error = header.empty() ? "empty file, not Y4M" : "the Y4M header line has no end (no newline)";
            return false;
        }
        if (header.size() >= 511) {
            *error = "the Y4M header line is longer than 511 bytes";
            return false;
        }
        header.push_back(static_cast<char>(c));
    }
    // The trailing space is part of the signature, so a header with no parameters at all is
    // refused.
    if (header.compare(0, 10, "YUV4MPEG2 ") != 0) {
        *error = "not a Y4M file (no YUV4MPEG2 header)";
        return false;
    }
    header.erase(0, 10);
    // Applies when the header has no C field.
    std::string colour = "420jpeg";
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(' ', pos);
        if (end == std::string::npos) end = header.size();
        const std::string token = header.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        // A bad field does not stop the loop; the rest is still scanned and the failure is
        // returned afterwards. Fields with other letters are ignored, and a repeated field
        // overrides the earlier one.
        if (token[0] == 'W' && !headerInt(token, &width_)) *error = "bad width in the Y4M header";
        if (token[0] == 'H' && !headerInt(token, &height_)) *error = "bad height in the Y4M header";
        if (token[0] == 'F') frameRate_ = token.substr(1);
        if (token[0] == 'C') colour = token.substr(1);
        if (token == "XTRANSFER=PQ") transfer_ = kTransferPq;
    }
    if (!error->empty()) return false;
    if (width_ <= 0 || height_ <= 0) {
        *error = "the Y4M header gives no frame size";
        return false;
    }
    if (std::string size = mediaSizeError(width_, height_); !size.empty()) {
        *error = size;
        return false;
    }
    if (colour == "420p10") {
        bitDepth_ = 10;
    } else if (colour != "420" && colour != "420jpeg" && colour != "420mpeg2" && colour != "420paldv") {
        *error = "only 8-bit 4:2:0 and 10-bit 4:2:0 (C420p10) are read, not C" + colour;
        return false;
    }
    // A regular file must hold one whole frame after its header.
    const int64_t fileSize = regularFileSize(file_.get());
    const int64_t frameBytes = static_cast<int64_t>(pictureBytes(width_, height_, bitDepth_ > 8 ? 2 : 1));
    const long headerEnd = std::ftell(file_.get());
    // The 6 is the shortest frame line, "FRAME" and its newline. An 8-bit 640x480 file thus needs
    // 460800 + 6 bytes after the header. For a pipe the size is -1, and the position, which would
    // mean nothing, is not used.
    if (fileSize >= 0 && fileSize - headerEnd < frameBytes + 6) {
        *error = "holds " + std::to_string(fileSize - headerEnd) + " bytes after its header; one " +
                 std::to_string(width_) + "x" + std::to_string(height_) + " frame needs " +
                 std::to_string(frameBytes + 6);
        return false;
    }
    return true;
}

// False has two meanings, told apart by error_: empty for the normal end of the stream or a reader
// with no open file, set for a broken file.
bool Y4mReader::readFrame(YuvPicture* picture) {
    error_.clear();
    if (!file_) return false;
    // "FRAME", its parameters and a newline: at most 127 bytes.
    std::string line;
    for (int c; (c = std::fgetc(file_.get())) != '\n';) {
        if (c == EOF) {
            // The end is normal only on a frame boundary after at least one complete frame.
            if (!line.empty() || frames_ == 0)
                error_ = line.empty() ? "no FRAME line after the header" : "the file ends inside a FRAME line";
            return false;
        }
        if (line.size() >= 127) {
            error_ = "frame " + std::to_string(frames_ + 1) + ": the FRAME line is longer than 127 bytes";
            return false;
        }
        line.push_back(static_cast<char>(c));
        // Stops at the fifth byte when the marker is wrong, rather than reading on through picture
        // data in search of a newline; the check after the loop then reports it.
        if (line.size() == 5 && line != "FRAME") break;
    }
    // Accepts "FRAME" and "FRAME Ip" but not "FRAMES". A line cut short by its newline, such as
    // "FR", also fails the comparison.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        error_ = "frame " + std::to_string(frames_ + 1) + ": no FRAME line where one should start";
        return false;
    }
    picture->width = width_;
    picture->height = height_;
    picture->bitDepth = bitDepth_;
    picture->bytesPerSample = bitDepth_ > 8 ? 2 : 1;
    picture->transfer = transfer_;
    // Passing the same picture again lets its buffer be reused, since the size is constant within
    // a stream. A short read leaves the picture partly overwritten.
    picture->bytes.resize(pictureBytes(width_, height_, picture->bytesPerSample));
    const size_t got = std::fread(picture->bytes.data(), 1, picture->bytes.size(), file_.get());
    if (got != picture->bytes.size()) {
        error_ = "frame " + std::to_string(frames_ + 1) + " is short: " + std::to_string(int64_t(got)) + " of " +
                 std::to_string(int64_t(picture->bytes.size())) + " bytes";
        return false;
    }
    // Counts complete frames only, so messages name the failing one as frames_ + 1, starting from
    // 1.
    ++frames_;
    return true;
}

bool Y4mWriter::open(const std::string& path, int32_t w, int32_t h, int32_t bitDepth, const std::string& frameRate,
                     std::string* error, int32_t transfer) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) {
        *error = "cannot write: " + std::string(std::strerror(errno));
        return false;
    }
    // The transfer tag is written only above 8 bits, where anything other than PQ is labelled HLG.
    // The reader looks for the exact PQ tag.
    std::fprintf(file_.get(), "YUV4MPEG2 W%d H%d F%s Ip A1:1 C%s%s\n", w, h, frameRate.c_str(),
                 bitDepth > 8 ? "420p10" : "420jpeg",
                 bitDepth <= 8             ? ""
                 : transfer == kTransferPq ? " XTRANSFER=PQ"
                                           : " XTRANSFER=HLG");
    return true;
}

// The samples go out as stored, so each picture must have the size and depth given to open;
// neither is compared here. True means stdio accepted all the picture's bytes, which may still be
// buffered.
bool Y4mWriter::writeFrame(const YuvPicture& picture) {
    if (!file_) return false;
    std::fputs("FRAME\n", file_.get());
    return std::fwrite(picture.bytes.data(), 1, picture.bytes.size(), file_.get()) == picture.bytes.size();
}

}  // namespace qel::host
