#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vistrel/video_frame_desc.h"

// Frame descriptions as a host fills them, for the tests and benchmarks that
// push frames through the engine.
namespace qel::video::test {

// A w x h raw frame of `size` bytes at `data`.
inline VideoFrameDesc rawFrameDesc(void* data, int64_t size, int w, int h, uint32_t format, VideoColourBlock colour) {
    VideoFrameDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.kind = kFrameKindRaw;
    desc.raw.format = format;
    desc.raw.data = data;
    desc.raw.size = size;
    desc.raw.colour = colour;
    desc.width = w;
    desc.height = h;
    return desc;
}

// The whole of `buffer` as a w x h raw frame.
inline VideoFrameDesc rawFrameDesc(std::vector<uint8_t>& buffer, int w, int h, uint32_t format,
                                   VideoColourBlock colour) {
    return rawFrameDesc(buffer.data(), static_cast<int64_t>(buffer.size()), w, h, format, colour);
}

// The same with the colour codes most tests vary; the rest unset.
inline VideoFrameDesc rawDesc(void* data, int64_t size, int w, int h, uint32_t format = 1,
                              uint32_t range = kColourCodeUnset, uint32_t matrix = kColourCodeUnset) {
    return rawFrameDesc(data, size, w, h, format, {kColourCodeUnset, kColourCodeUnset, matrix, range});
}

// A w x h texture frame, sampled the right way up.
inline VideoFrameDesc textureDesc(uint32_t id, int w, int h, uint32_t textureType = 1) {
    VideoFrameDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.kind = kFrameKindTexture;
    desc.texture.textureType = textureType;
    desc.texture.textureId = static_cast<int32_t>(id);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(desc.texture.textureMatrix, identity, sizeof(identity));
    desc.width = w;
    desc.height = h;
    return desc;
}

}  // namespace qel::video::test
