/*
 * Wraps a 2D GL texture, owned or borrowed, and fills it from client memory. Load and Update share
 * one upload path: the first respecifies the storage, the second writes into it, so Update needs
 * an earlier Load that is large enough. Uploads, binds and the deletion of an owned name need the
 * GL context current on the calling thread.
 */
#include "gpu_implement/gl/base/gl_texture.h"

#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

GLTexture::GLTexture() : id(ShaderUtil::createTexture()) {}

GLTexture::GLTexture(GLuint wrappedId, int type, int w, int h)
    : id(wrappedId), width(w), height(h), format(0), textureType(type), external(true) {}

bool GLTexture::exists(GLuint id) { return id != 0 && glIsTexture(id) == GL_TRUE; }

GLTexture::~GLTexture() { recycle(); }

void GLTexture::bind(int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, id);
}

void GLTexture::unbind(int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Zeroing id keeps a second call, such as the destructor after an explicit recycle, from deleting
// again; a wrapped name is only forgotten.
int GLTexture::recycle() {
    if (id >= 1 && !external) glDeleteTextures(1, &id);
    id = 0;
    width = 0;
    height = 0;
    return 0;
}

void GLTexture::Load(const uint8_t* data, int offset, int w, int h, int code) {
    upload(false, data, offset, w, h, code);
}

void GLTexture::Update(const uint8_t* data, int offset, int w, int h, int code) {
    upload(true, data, offset, w, h, code);
}

void GLTexture::upload(bool sub, const uint8_t* data, int offset, int w, int h, int code) {
    const GLPixelFormat* entry = getGLPixelFormat(code);
    if (entry == nullptr) entry = getGLPixelFormat(kPixelRGBA8);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows of 1- and 3-byte texels are packed; the default 4-byte alignment
    // would make GL read past the end of such a table.
    const bool packed = (static_cast<long>(w) * entry->bytesPerPixel) % 4 != 0;
    GLint previousAlignment = 4;
    // Five 3-byte texels make a 15-byte row, which alignment 4 would step over as 16.
    if (packed) {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    // Null stays null whatever the offset, so Load can reserve storage without filling it when no
    // unpack buffer is bound.
    const uint8_t* pixels = data != nullptr ? data + offset : nullptr;
    if (sub) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, entry->format, entry->type, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, entry->internalFormat, w, h, 0, entry->format, entry->type, pixels);
    }
    if (packed) glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    width = w;
    height = h;
    format = code;
}

}  // namespace qel::video
