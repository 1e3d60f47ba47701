#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::video {

enum VideoFrameKind : uint32_t {
    kFrameKindRaw = 1,
    kFrameKindTexture = 2,
    kFrameKindHandle = 4,
};

// Colour codes in the engine's own numbering. 0xFFFFFFFF in matrix or range
// means "not given".
struct VideoColourBlock {
    uint32_t primaries;
    uint32_t transfer;
    uint32_t matrix;  // 1 BT.709, 3 BT.470BG, 4 SMPTE 170M, 7 BT.2020 NCL, 8 BT.2020 CL
    uint32_t range;   // 1 full, anything else limited
};

inline constexpr uint32_t kColourCodeUnset = 0xFFFFFFFFu;

// Bytes 8 to 95 of a raw-buffer description (kind 1).
struct VideoRawFrameDesc {
    uint32_t format;  // raw format code, see toVideoType
    uint32_t reserved0;
    void* data;
    int64_t size;
    uint32_t reserved1;
    VideoColourBlock colour;
    uint8_t reserved2[44];
};

// Bytes 8 to 95 of a texture description (kind 2).
struct VideoTextureFrameDesc {
    uint32_t textureType;
    uint32_t reserved0;
    uint8_t reserved1[8];
    int32_t textureId;
    float textureMatrix[16];  // in the order a 4x4 GL matrix uniform takes them
    uint32_t reserved2;
};

// Bytes 8 to 95 of a native-handle description (kind 4).
struct VideoHandleFrameDesc {
    uint64_t handle;
    uint8_t reserved[80];
};

// The caller's description of one frame: a fixed 104-byte record.
struct VideoFrameDesc {
    uint32_t kind;
    uint32_t reserved;
    union {
        VideoRawFrameDesc raw;
        VideoTextureFrameDesc texture;
        VideoHandleFrameDesc native;
    };
    int32_t width;
    int32_t height;
};

static_assert(sizeof(VideoRawFrameDesc) == 88);
static_assert(sizeof(VideoTextureFrameDesc) == 88);
static_assert(sizeof(VideoHandleFrameDesc) == 88);
static_assert(sizeof(VideoFrameDesc) == 104);
static_assert(offsetof(VideoFrameDesc, kind) == 0);
static_assert(offsetof(VideoFrameDesc, raw) == 8);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, format) == 8);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, data) == 16);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, size) == 24);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, colour) == 36);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, colour) +
                  offsetof(VideoColourBlock, primaries) ==
              36);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, colour) +
                  offsetof(VideoColourBlock, transfer) ==
              40);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, colour) +
                  offsetof(VideoColourBlock, matrix) ==
              44);
static_assert(offsetof(VideoFrameDesc, raw) + offsetof(VideoRawFrameDesc, colour) + offsetof(VideoColourBlock, range) ==
              48);
static_assert(sizeof(VideoColourBlock) == 16);
static_assert(offsetof(VideoFrameDesc, texture) + offsetof(VideoTextureFrameDesc, textureType) == 8);
static_assert(offsetof(VideoFrameDesc, texture) + offsetof(VideoTextureFrameDesc, textureId) == 24);
static_assert(offsetof(VideoFrameDesc, texture) + offsetof(VideoTextureFrameDesc, textureMatrix) == 28);
static_assert(offsetof(VideoFrameDesc, native) + offsetof(VideoHandleFrameDesc, handle) == 8);
static_assert(offsetof(VideoFrameDesc, width) == 96);
static_assert(offsetof(VideoFrameDesc, height) == 100);

}  // namespace qel::video
