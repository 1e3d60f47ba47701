#pragma once

#include <array>
#include <initializer_list>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/program_base.h"
#include "gpu_implement/gl/base/texture_base.h"

namespace qel::video {

// A texture bound to one of a program's samplers for a pass.
struct PassTexture {
    const char* sampler;
    TextureBase* texture;
};

// Draws `program` over the whole of `target`: binds the framebuffer and its
// viewport, binds each texture to its sampler, draws (a GLProgram clears first
// unless its clearBeforeDraw is off) and unbinds the framebuffer.
void drawPass(ProgramBase& program, FBOBase& target, std::initializer_list<PassTexture> textures = {});

// Copies `texture` into `target` (the rectangle x, y, width, height of both, or
// all of it) with a framebuffer blit through `readFramebuffer`, a framebuffer
// the caller owns (made at the first call). False, with nothing drawn, unless
// the texture is a complete 2D GL texture of the target's size other than its own.
bool blitTexture(TextureBase* texture, FBOBase& target, GLuint& readFramebuffer,
                 const std::array<int, 4>* rect = nullptr);

}  // namespace qel::video
