/*
 * Copies a byte plane into the bound texture, through a reusable staging buffer when the stride
 * differs from the texture width.
 */
#include "gpu_implement/gl/program/plane_uploader.h"

#include <cstddef>
#include <cstring>

namespace qel::video {

void PlaneUploader::upload(int alignedW, int w, int rows, int stride, const uint8_t* data, GLenum glFormat) {
    if (data == nullptr || alignedW < 1 || rows < 1 || w < 1) return;
    if (stride == alignedW) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, stride, rows, glFormat, GL_UNSIGNED_BYTE, data);
        return;
    }
    const size_t needed = static_cast<size_t>(alignedW) * static_cast<size_t>(rows);
    if (staging_.size() < needed) {
        // Emptied first so that growing does not copy old rows that are about to be overwritten.
        staging_.clear();
        staging_.shrink_to_fit();
        staging_.resize(needed);
    }
    const int copyWidth = w < alignedW ? w : alignedW;
    for (int r = 0; r < rows; ++r) {
        uint8_t* dst = staging_.data() + static_cast<size_t>(r) * static_cast<size_t>(alignedW);
        const uint8_t* src = data + static_cast<ptrdiff_t>(r) * stride;
        std::memcpy(dst, src, static_cast<size_t>(copyWidth));
        // With w 5 and alignedW 16, byte 5 repeats byte 4, and bytes 6 to 15 keep whatever the
        // buffer held.
        if (copyWidth < alignedW) dst[copyWidth] = src[copyWidth - 1];
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, alignedW, rows, glFormat, GL_UNSIGNED_BYTE, staging_.data());
}

}  // namespace qel::video
