#pragma once

#include <epoxy/gl.h>

#include "gpu_implement/gl/base/texture_base.h"

namespace qel::video {

// An owned texture, or a wrapped external one that is never deleted here.
class GLTexture : public TextureBase {
public:
    // Owned: a new texture name without storage.
    GLTexture();
    // Wraps a texture that belongs to someone else.
    GLTexture(GLuint id, int textureType, int width, int height);
    ~GLTexture() override;

    // Whether id names a texture of the current context's share group.
    static bool exists(GLuint id);

    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    void bind(int unit) override;
    void unbind(int unit) override;
    int recycle() override;
    // Rows are read tightly packed. A format code outside the table uploads as
    // RGBA bytes but is recorded as given.
    void Load(const uint8_t* data, int offset, int width, int height, int format) override;
    void Update(const uint8_t* data, int offset, int width, int height, int format) override;

    GLuint id = 0;
    int width = 0;
    int height = 0;
    int format = 0;
    int textureType = 1;
    bool external = false;

private:
    void upload(bool sub, const uint8_t* data, int offset, int width, int height, int format);
};

}  // namespace qel::video
