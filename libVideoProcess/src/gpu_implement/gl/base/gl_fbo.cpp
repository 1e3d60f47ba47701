/*
 * Implements a framebuffer with one colour texture, which it either creates itself or borrows from
 * a caller. The ownership flag decides whether the texture is deleted or just forgotten when it is
 * replaced or the framebuffer goes. A texture made here also gets a wrapper for readers, which is
 * told to forget the name when that texture goes. The calls need the GL context current.
 */
#include "gpu_implement/gl/base/gl_fbo.h"

#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/base/gl_texture.h"

namespace qel::video {

void GLFBO::InitFBO(int w, int h, int code) {
    // An identical request keeps the live objects, and with them the picture already drawn.
    if (w == width && h == height && code == format && fbo != 0) return;
    // Size and format are checked before anything is released, so a refused request leaves the
    // existing framebuffer as it was.
    if (w < 1 || h < 1) {
        VE_LOGE("[GL] invalid framebuffer size: %d x %d", w, h);
        return;
    }
    const GLPixelFormat* entry = getGLPixelFormat(code);
    if (entry == nullptr) {
        VE_LOGE("[GL] unsupport gl pixelformat: e%d", code);
        return;
    }
    // Re-initialising with another size or format starts from fresh objects.
    if (fbo != 0 || texture != 0) UnInitFBO();

    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenTextures(1, &texture);
    ownsTexture_ = true;
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 gets storage, so the filter must not use mipmaps; GL's default minifying filter
    // does, and would leave the texture incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer allocates storage without filling it, so the contents are undefined until
    // the first clear or draw.
    glTexImage2D(GL_TEXTURE_2D, 0, entry->internalFormat, w, h, 0, entry->format, entry->type, nullptr);
    width = w;
    height = h;
    format = code;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    colorTexture = std::make_shared<GLTexture>(texture, 1, w, h);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        VE_LOGE("glCheckFramebufferStatus error: %d for %d x %d", static_cast<int>(status), w, h);
        // A framebuffer the driver refused is no framebuffer: passes into it would draw nothing.
        UnInitFBO();
        // UnInitFBO leaves the size and format alone, so they are cleared here to match the
        // missing framebuffer.
        width = 0;
        height = 0;
        format = 0;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GLFBO::InitWithTexture(TextureBase* base) {
    auto* tex = dynamic_cast<GLTexture*>(base);
    if (tex == nullptr) return;
    if (tex->width == width && tex->height == height && tex->format == format) return;
    if (fbo != 0 || texture != 0) UnInitFBO();
    width = tex->width;
    height = tex->height;
    format = tex->format;
    texture = tex->id;
    // The texture belongs to the caller, so UnInitFBO and BindTexture must not delete it.
    ownsTexture_ = false;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        VE_LOGE("InitWithTexture glCheckFramebufferStatus error: %d", static_cast<int>(status));
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Swaps the colour texture under the same framebuffer name. Size and format are kept, so the new
// texture is expected to match them. From here on the texture is borrowed and there is no wrapper
// for readers.
void GLFBO::BindTexture(TextureBase* base) {
    auto* tex = dynamic_cast<GLTexture*>(base);
    if (tex == nullptr || tex->id == texture) return;
    // The texture we made would otherwise outlive its last reference.
    if (texture != 0 && ownsTexture_) glDeleteTextures(1, &texture);
    if (colorTexture) colorTexture->recycle();
    colorTexture.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->id, 0);
    texture = tex->id;
    ownsTexture_ = false;
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        VE_LOGE("BindTexture glCheckFramebufferStatus error: %d", static_cast<int>(status));
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Can be called repeatedly, since each name is zeroed once it has been released. Width, height and
// format keep their last values.
void GLFBO::UnInitFBO() {
    if (texture > 0) {
        if (ownsTexture_) glDeleteTextures(1, &texture);
        texture = 0;
    }
    if (fbo > 0) {
        glDeleteFramebuffers(1, &fbo);
        fbo = 0;
    }
    // Readers that still hold the wrapper must not bind the deleted (and
    // possibly reused) name: the wrapper forgets it.
    if (colorTexture) colorTexture->recycle();
    colorTexture.reset();
}

// Sets the viewport too, so that a pass covers the whole target whatever was drawn before it.
void GLFBO::bindFrameBuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
}

// The viewport of the last bindFrameBuffer stays in force; drawing elsewhere needs its own.
void GLFBO::unbindFrameBuffer() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

int GLFBO::ReadFrame(uint8_t* buffer, size_t capacity, int* outWidth, int* outHeight, int /*reserved*/, int code) {
    if (fbo == 0) return kVeFailed;
    // Four bytes per pixel whatever the format: 1920 x 1080 needs 8294400 bytes. Rows are thus
    // multiples of 4 and get no padding under GL's default pack alignment.
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (buffer == nullptr || capacity < needed || width <= 0 || height <= 0) {
        VE_LOGE("ReadFrame: buffer of %zu bytes, %zu needed", capacity, needed);
        return kVeBadArgument;
    }
    if (outWidth != nullptr) *outWidth = width;
    if (outHeight != nullptr) *outHeight = height;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // The requested code, not the stored format, picks the layout: one 32-bit word with 10 bits
    // per colour and 2 of alpha, or four separate bytes.
    glReadPixels(0, 0, width, height, GL_RGBA,
                 code == kPixelRGB10A2 ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE, buffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
}

}  // namespace qel::video
