#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <epoxy/gl.h>

#include "gpu_implement/gl/base/texture_base.h"

namespace qel::video {

// A framebuffer with one colour texture. Always owned by a shared pointer, so
// that unlock can hand it back to the cache.
class FBOBase : public std::enable_shared_from_this<FBOBase> {
public:
    virtual ~FBOBase();
    virtual void InitFBO(int width, int height, int format) = 0;
    virtual void InitWithTexture(TextureBase* texture) = 0;
    virtual void BindTexture(TextureBase* texture) = 0;
    virtual void UnInitFBO() = 0;
    virtual void bindFrameBuffer() = 0;
    virtual void unbindFrameBuffer() = 0;
    // Reads the framebuffer back as 4 bytes per pixel, rows in GL order, packed.
    // Returns 0, -1 when there is no framebuffer, -6 when capacity (bytes) is
    // too small; on failure nothing is written, the out-parameters included.
    virtual int ReadFrame(uint8_t* buffer, size_t capacity, int* width, int* height, int reserved, int format) = 0;
    virtual int reserved1() { return 0; }

    // Hands this framebuffer back to the cache, which deletes its GL objects.
    void unlock();

    int width = 0;
    int height = 0;
    int format = 0;
    GLuint fbo = 0;
    GLuint texture = 0;
    // External wrapper of the colour texture, for the readers of the output.
    std::shared_ptr<TextureBase> colorTexture;
};

}  // namespace qel::video
