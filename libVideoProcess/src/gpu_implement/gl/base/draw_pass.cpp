/*
 * Fills a framebuffer either by running a program over it or by blitting a same-sized texture into
 * it without a shader. The blit reports what it cannot copy, so a caller can fall back to a drawn
 * pass. Once either has bound a framebuffer, it ends with framebuffer 0 bound.
 */
#include "gpu_implement/gl/base/draw_pass.h"

#include "gpu_implement/gl/base/gl_texture.h"

namespace qel::video {

void drawPass(ProgramBase& program, FBOBase& target, std::initializer_list<PassTexture> textures) {
    target.bindFrameBuffer();
    for (const PassTexture& t : textures) program.SetUniformTexture(t.sampler, t.texture);
    program.draw();
    target.unbindFrameBuffer();
}

bool blitTexture(TextureBase* texture, FBOBase& target, GLuint& readFramebuffer, const std::array<int, 4>* rect) {
    const auto* source = dynamic_cast<const GLTexture*>(texture);
    // The target's own texture is refused because a blit would then read and write the same image.
    if (source == nullptr || source->id == 0 || source->id == target.texture || target.fbo == 0 ||
        source->width != target.width || source->height != target.height) {
        return false;
    }
    const std::array<int, 4> whole = {0, 0, target.width, target.height};
    const std::array<int, 4>& r = rect != nullptr ? *rect : whole;
    if (readFramebuffer == 0) glGenFramebuffers(1, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source->id, 0);
    // A texture the read framebuffer cannot take (not 2D, no storage) leaves the copy to a drawn pass.
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
    // GL wants corners, not sizes: the rectangle {10, 20, 100, 50} becomes 10, 20 to 110, 70 on
    // both sides.
    glBlitFramebuffer(r[0], r[1], r[0] + r[2], r[1] + r[3], r[0], r[1], r[0] + r[2], r[1] + r[3], GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    // Detached so that the reused read framebuffer does not keep hold of a texture its owner may
    // delete.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

}  // namespace qel::video
