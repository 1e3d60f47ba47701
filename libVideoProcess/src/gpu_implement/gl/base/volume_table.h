#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "gpu_implement/gl/base/texture_base.h"

namespace qel::video {

// A 3D LUT as a 3D texture, built from the tiled 2D layout (one steps x steps
// tile per blue step, red along x and green along y inside a tile, tiles row
// by row). One trilinear fetch looks a colour up, where the tiled image takes
// two bilinear fetches and a mix.
class VolumeTable : public TextureBase {
public:
    VolumeTable();
    ~VolumeTable() override;
    VolumeTable(const VolumeTable&) = delete;
    VolumeTable& operator=(const VolumeTable&) = delete;

    // Whether the context takes a table of steps per axis.
    static bool fits(int steps);

    // Rearranges tightly packed tiled texels of a TexturePixelFormat; false for
    // a layout that is no whole number of tiles or a table the context refuses.
    bool loadTiles(const uint8_t* pixels, int width, int height, int steps, int format);
    // Copies the tiles from the framebuffer bound for reading into a table of
    // the given internal format; false when the context refuses the size.
    bool copyTiles(int width, int steps, GLint internalFormat);

    void bind(int unit) override;
    void unbind(int unit) override;
    int recycle() override;
    // A tiled image of width x height texels holding a whole cube.
    void Load(const uint8_t* data, int offset, int width, int height, int format) override;
    void Update(const uint8_t* data, int offset, int width, int height, int format) override;

    GLuint id = 0;
    int steps = 0;

private:
    GLint storedFormat_ = 0;
    void allocate(int steps, GLint internalFormat, GLenum format, GLenum type, const void* data);
};

}  // namespace qel::video
