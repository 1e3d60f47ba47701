#pragma once

#include <cstdint>
#include <vector>

#include <epoxy/gl.h>

namespace qel::video {

// Uploads one byte plane into the bound texture's storage of alignedWidth x
// rows texels. A plane whose stride already equals the aligned width goes up
// directly; otherwise its rows are staged at the aligned width, each with its
// last byte repeated once so that sampling at the right edge stays inside.
class PlaneUploader {
public:
    void upload(int alignedWidth, int width, int rows, int stride, const uint8_t* data, GLenum glFormat);

private:
    std::vector<uint8_t> staging_;
};

// The texture width for a plane stride: the next multiple of 16.
inline int alignTo16(int stride) { return (stride + 15) & ~15; }

}  // namespace qel::video
