/*
 * Turns a tiled 2D colour table into an n x n x n texture, from pixels in memory (loadTiles, which
 * Load and Update use) or from the read framebuffer (copyTiles). Both check the layout before
 * touching the texture, so a refused table leaves the earlier one in place. allocate records the
 * size and format, which copyTiles compares to decide whether the storage can be reused.
 */
#include "gpu_implement/gl/base/volume_table.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

VolumeTable::VolumeTable() : id(ShaderUtil::createTexture(GL_TEXTURE_3D)) {}

VolumeTable::~VolumeTable() { recycle(); }

bool VolumeTable::fits(int steps) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    return steps >= 2 && steps <= largest;
}

void VolumeTable::allocate(int n, GLint internalFormat, GLenum format, GLenum type, const void* data) {
    glBindTexture(GL_TEXTURE_3D, id);
    glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, n, n, n, 0, format, type, data);
    steps = n;
    storedFormat_ = internalFormat;
}

bool VolumeTable::loadTiles(const uint8_t* pixels, int width, int height, int n, int format) {
    const GLPixelFormat* entry = getGLPixelFormat(format);
    // n < 2 is tested before the remainders, so a side of 0 from cubeSide is refused without
    // dividing by it.
    if (pixels == nullptr || entry == nullptr || n < 2 || width % n != 0 || height % n != 0 ||
        (width / n) * (height / n) < n || !fits(n)) {
        return false;
    }
    const int tilesPerRow = width / n;
    const size_t texel = static_cast<size_t>(entry->bytesPerPixel);
    const size_t row = static_cast<size_t>(n) * texel;
    std::vector<uint8_t> volume(static_cast<size_t>(n) * n * n * texel);
    uint8_t* out = volume.data();
    // Tiles are gathered into consecutive blue slices. With width 512 and n = 64 there are 8 tiles
    // per row, so slice 10 starts at x = 2 x 64 = 128, y = 1 x 64 = 64.
    for (int b = 0; b < n; ++b) {
        const int x = (b % tilesPerRow) * n;
        const int y = (b / tilesPerRow) * n;
        for (int g = 0; g < n; ++g, out += row) {
            std::memcpy(out, pixels + (static_cast<size_t>(y + g) * static_cast<size_t>(width) + x) * texel, row);
        }
    }
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    // The gathered rows have no padding; under an alignment of 4, a 51-byte row would be read as
    // 52 bytes and skew the table. The earlier setting is restored after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    allocate(n, entry->internalFormat, entry->format, entry->type, volume.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_3D, 0);
    return true;
}

bool VolumeTable::copyTiles(int width, int n, GLint internalFormat) {
    if (n < 2 || width % n != 0 || !fits(n)) return false;
    const int tilesPerRow = width / n;
    // Redrawn tables of one size keep their storage: only the texels are copied.
    if (steps != n || storedFormat_ != internalFormat) {
        // Null data only reserves storage, which the copies below fill.
        allocate(n, internalFormat, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glBindTexture(GL_TEXTURE_3D, id);
    }
    for (int b = 0; b < n; ++b) {
        glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, b, (b % tilesPerRow) * n, (b / tilesPerRow) * n, n, n);
    }
    glBindTexture(GL_TEXTURE_3D, 0);
    return true;
}

void VolumeTable::bind(int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_3D, id);
}

void VolumeTable::unbind(int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_3D, 0);
}

// Clearing the name makes a second call harmless, as when the destructor follows an explicit
// recycle.
int VolumeTable::recycle() {
    if (id != 0) glDeleteTextures(1, &id);
    id = 0;
    steps = 0;
    storedFormat_ = 0;
    return 0;
}

namespace {

// The side of the cube that has exactly this many texels, or 0: 512 x 512 gives 64 and 289 x 17
// gives 17, but 100 x 100 rounds to 22, whose cube is 10648, and gives 0.
int cubeSide(int width, int height) {
    const double texels = static_cast<double>(width) * static_cast<double>(height);
    const int n = static_cast<int>(std::lround(std::cbrt(texels)));
    return static_cast<double>(n) * n * n == texels ? n : 0;
}

}  // namespace

void VolumeTable::Load(const uint8_t* data, int offset, int width, int height, int format) {
    if (data != nullptr) loadTiles(data + offset, width, height, cubeSide(width, height), format);
}

void VolumeTable::Update(const uint8_t* data, int offset, int width, int height, int format) {
    Load(data, offset, width, height, format);
}

}  // namespace qel::video
