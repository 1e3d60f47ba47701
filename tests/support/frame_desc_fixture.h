/*
 * Builds raw and texture frame descriptions by zeroing the whole struct, then filling in the kind,
 * its payload and the size; the pixel pointer and texture id are stored as given, so the caller's
 * pixels and texture must outlive their use.
 */
#pragma once

#include <cstdint>
#include <cstring>

#include "vistrel/video_frame_desc.h"

// Frame descriptions as a host fills them, for tests, harnesses and benchmarks.
namespace qel::video::test {

inline VideoFrameDesc rawDesc(void* data, int64_t size, int w, int h, uint32_t format = 1,
                              uint32_t range = kColourCodeUnset, uint32_t matrix = kColourCodeUnset) {
    VideoFrameDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.kind = kFrameKindRaw;
    desc.raw.format = format;
    desc.raw.data = data;
    desc.raw.size = size;
    // The colour block takes matrix before range, the reverse of the parameters; the two codes
    // ahead of them stay unset.
    desc.raw.colour = {kColourCodeUnset, kColourCodeUnset, matrix, range};
    desc.width = w;
    desc.height = h;
    return desc;
}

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
