#pragma once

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

}  // namespace qel::video
