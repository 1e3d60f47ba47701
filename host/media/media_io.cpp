#include "media_io.h"

#include <jpeglib.h>
#include <libyuv.h>
#include <png.h>

#include <charconv>
#include <csetjmp>
#include <cstring>

namespace qel::host {
namespace {

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

bool readPng(const std::string& path, BgrImage* image, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        *error = png.message;
        return false;
    }
    png.format = PNG_FORMAT_BGR;
    image->width = static_cast<int32_t>(png.width);
    image->height = static_cast<int32_t>(png.height);
    image->pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        *error = png.message;
        return false;
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->jump, 1);
}

bool readJpeg(const std::string& path, BgrImage* image, std::string* error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &fclose);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = &onJpegError;
    if (setjmp(err.jump)) {
        *error = err.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    image->width = static_cast<int32_t>(info.output_width);
    image->height = static_cast<int32_t>(info.output_height);
    image->pixels.resize(size_t(image->width) * image->height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->pixels.data() + size_t(info.output_scanline) * image->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// "W640" style header fields.
bool headerInt(const std::string& token, int32_t* value) {
    const auto r = std::from_chars(token.data() + 1, token.data() + token.size(), *value);
    return r.ec == std::errc() && r.ptr == token.data() + token.size() && *value > 0;
}

}  // namespace

size_t pictureBytes(int32_t w, int32_t h, int32_t bytesPerSample) {
    const size_t cw = (size_t(w) + 1) / 2, ch = (size_t(h) + 1) / 2;
    return (size_t(w) * h + 2 * cw * ch) * size_t(bytesPerSample);
}

bool readPicture(const std::string& path, BgrImage* image, std::string* error) {
    if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return readJpeg(path, image, error);
    return readPng(path, image, error);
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

bool Y4mReader::open(const std::string& path, std::string* error) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) {
        *error = "cannot open " + path;
        return false;
    }
    char line[512];
    if (!std::fgets(line, sizeof(line), file_.get()) || std::strncmp(line, "YUV4MPEG2 ", 10) != 0) {
        *error = "not a Y4M file: " + path;
        return false;
    }
    std::string colour = "420jpeg";
    std::string header(line + 10);
    if (!header.empty() && header.back() == '\n') header.pop_back();
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(' ', pos);
        if (end == std::string::npos) end = header.size();
        const std::string token = header.substr(pos, end - pos);
        pos = end + 1;
        if (token.empty()) continue;
        if (token[0] == 'W' && !headerInt(token, &width_)) *error = "bad width";
        if (token[0] == 'H' && !headerInt(token, &height_)) *error = "bad height";
        if (token[0] == 'F') frameRate_ = token.substr(1);
        if (token[0] == 'C') colour = token.substr(1);
    }
    if (!error->empty()) return false;
    if (width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384) {
        *error = "missing or impossible frame size";
        return false;
    }
    if (colour == "420p10") {
        bitDepth_ = 10;
    } else if (colour != "420" && colour != "420jpeg" && colour != "420mpeg2" && colour != "420paldv") {
        *error = "only 8-bit 4:2:0 and 10-bit 4:2:0 (C420p10) are read, not C" + colour;
        return false;
    }
    return true;
}

bool Y4mReader::readFrame(YuvPicture* picture) {
    char line[128];
    if (!file_ || !std::fgets(line, sizeof(line), file_.get()) || std::strncmp(line, "FRAME", 5) != 0) return false;
    picture->width = width_;
    picture->height = height_;
    picture->bitDepth = bitDepth_;
    picture->bytesPerSample = bitDepth_ > 8 ? 2 : 1;
    picture->bytes.resize(pictureBytes(width_, height_, picture->bytesPerSample));
    return std::fread(picture->bytes.data(), 1, picture->bytes.size(), file_.get()) == picture->bytes.size();
}

bool Y4mWriter::open(const std::string& path, int32_t w, int32_t h, int32_t bitDepth, const std::string& frameRate,
                     std::string* error) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) {
        *error = "cannot write " + path;
        return false;
    }
    std::fprintf(file_.get(), "YUV4MPEG2 W%d H%d F%s Ip A1:1 C%s\n", w, h, frameRate.c_str(),
                 bitDepth > 8 ? "420p10" : "420jpeg");
    return true;
}

bool Y4mWriter::writeFrame(const YuvPicture& picture) {
    if (!file_) return false;
    std::fputs("FRAME\n", file_.get());
    return std::fwrite(picture.bytes.data(), 1, picture.bytes.size(), file_.get()) == picture.bytes.size();
}

}  // namespace qel::host
