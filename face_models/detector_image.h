#pragma once
// The frame a caller hands to the face detectors, the per-face result, and the
// libyuv-backed routines that turn a frame into a network's packed picture.

#include <cstdint>
#include <string>
#include <vector>

namespace qel::face {

// Public DetectorImage::format values.
inline constexpr int32_t kImageFormatI420 = 0;
inline constexpr int32_t kImageFormatBgr24 = 1;

// Pixel-layout codes of a working image (DetectorImage::format inside the detectors).
inline constexpr int32_t kLayoutBgr24 = 5;
inline constexpr int32_t kLayoutI420 = 6;

inline constexpr int kCropRefused = -1;

// The caller owns the record and every buffer; detectors only read.
struct DetectorImage {
    const uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int32_t width[3] = {0, 0, 0};
    int32_t height[3] = {0, 0, 0};
    int32_t stride[3] = {0, 0, 0};
    int32_t format = kImageFormatI420;
};

struct FaceRecord {
    float score = 0.0f;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
    std::vector<float> box;          // x0, y0, x1, y1 in frame pixels, not clamped
    std::vector<float> points;       // x, y pairs: 5 from detection, 106 from landmarks
    std::vector<float> extraPoints;  // 174 further points, x, y pairs
    std::vector<float> pointScores;  // 106 confidences in [0, 1]
    std::vector<float> headPose;     // degrees about x, y, z
    // Carried with the record; nothing here fills or reads them.
    std::vector<int64_t> userValues;
    std::vector<float> userListsA[3];
    std::vector<float> userListsB[3];
    int32_t userId = 0;
    int32_t userFlags = 0;
    std::string userText;
    int64_t userStamp = 0;
};

// Whether a public image may be read: format 0 or 1, positive sizes and strides
// wide enough for every plane that format reads, non-null planes.
bool isAcceptedImage(const DetectorImage& image);

// Reusable scratch of the packed-pixel scaler; grows, never shrinks.
using ScaleScratch = std::vector<uint8_t>;

// Bilinear scale of the whole source to the destination size. 0 on success,
// a negative libyuv result on failure; other layouts write nothing and give 0.
int resizeImage(const DetectorImage& src, const DetectorImage& dst, ScaleScratch* scratch);

// Bilinear scale of rect {x, y, w, h} of the source to the whole destination.
// kCropRefused when the rectangle is not inside the source.
int cropResizeImage(const DetectorImage& src, const DetectorImage& dst, const int32_t rect[4], ScaleScratch* scratch);

// Planar 4:2:0 to packed B, G, R (BT.601 limited range).
int convertImage(const DetectorImage& src, const DetectorImage& dst);

// A working planar image of w x h at base: Y with stride w, then U and V of
// (w + 1) / 2 x (h + 1) / 2 each, stride their width.
DetectorImage planarImage(uint8_t* base, int32_t w, int32_t h);
// A working packed image of w x h at base, stride 3 x w.
DetectorImage packedImage(uint8_t* base, int32_t w, int32_t h);

// The frame layout a public format maps to.
inline int32_t layoutOf(int32_t format) { return format == kImageFormatI420 ? kLayoutI420 : kLayoutBgr24; }

}  // namespace qel::face
