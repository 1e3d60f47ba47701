#pragma once
// Pictures and videos the command-line host reads and writes: PNG and JPEG
// pictures, and Y4M videos of 8-bit 4:2:0 or 16-bit-container 10-bit 4:2:0.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qel::host {

inline constexpr int32_t kTransferPq = 16;
inline constexpr int32_t kTransferHlg = 18;

// Packed B, G, R bytes, stride 3 x width.
struct BgrImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// One contiguous 4:2:0 picture: Y, then U, then V, chroma (w + 1) / 2 x (h + 1) / 2.
// bytesPerSample 2 holds little-endian 16-bit samples of bitDepth bits.
struct YuvPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerSample = 1;
    int32_t bitDepth = 8;
    // The transfer of 10-bit samples, an ISO/IEC 23091-2 code: 18 HLG, 16 PQ.
    int32_t transfer = kTransferHlg;
    std::vector<uint8_t> bytes;
};

// The largest picture or video frame read: a header claiming more is refused
// before anything is allocated for it.
inline constexpr int32_t kMaxMediaSide = 16384;
inline constexpr int64_t kMaxMediaPixels = int64_t(1) << 28;

// An empty text for a size within the limits, else why it is refused.
std::string mediaSizeError(int64_t width, int64_t height);

// false, with a reason in error, for a file that cannot be read, is damaged,
// claims a size beyond the limits or more pixels than its bytes can hold.
bool readPicture(const std::string& path, BgrImage* image, std::string* error);
bool writePng(const std::string& path, const BgrImage& image, std::string* error);
bool writeJpeg(const std::string& path, const BgrImage& image, int quality, std::string* error);
// PNG or JPEG by the name's extension (.png, .jpg, .jpeg, any case).
bool writePicture(const std::string& path, const BgrImage& image, std::string* error);
bool isPictureName(const std::string& path);
bool isVideoName(const std::string& path);

// Limited-range BT.601 conversions (8-bit pictures only).
YuvPicture bgrToI420(const BgrImage& image);
BgrImage i420ToBgr(const YuvPicture& picture);

size_t pictureBytes(int32_t w, int32_t h, int32_t bytesPerSample);

class Y4mReader {
public:
    // false, with a reason, for a file that is not 4:2:0 Y4M of 8 or 10 bits.
    bool open(const std::string& path, std::string* error);
    // false at the end; error() then says why when the file did not end cleanly
    // (a damaged FRAME line, a short frame), and is empty at a clean end.
    bool readFrame(YuvPicture* picture);
    const std::string& error() const { return error_; }
    long framesRead() const { return frames_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t bitDepth() const { return bitDepth_; }
    // The header's frame rate, "30:1" when it gives none.
    const std::string& frameRate() const { return frameRate_; }
    // 10-bit video: "XTRANSFER=PQ" in the header reads as PQ, anything else as HLG.
    int32_t transfer() const { return transfer_; }

private:
    std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, &fclose};
    int32_t width_ = 0, height_ = 0, bitDepth_ = 8, transfer_ = kTransferHlg;
    std::string frameRate_ = "30:1";
    std::string error_;
    long frames_ = 0;
};

class Y4mWriter {
public:
    // 10-bit videos are marked with their transfer ("XTRANSFER=HLG" or "=PQ").
    bool open(const std::string& path, int32_t w, int32_t h, int32_t bitDepth, const std::string& frameRate,
              std::string* error, int32_t transfer = kTransferHlg);
    bool writeFrame(const YuvPicture& picture);

private:
    std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, &fclose};
};

}  // namespace qel::host
