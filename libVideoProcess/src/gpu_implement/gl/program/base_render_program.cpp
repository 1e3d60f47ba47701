/*
 * Draws a texture, sending the public `opaque` field at each draw so that a change made beforehand
 * takes effect.
 */
#include "gpu_implement/gl/program/base_render_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

BaseRenderProgram::BaseRenderProgram() : GLProgram(kSharedVertexShader, vp_shader_base_render_frag_begin, kUniforms) {}

void BaseRenderProgram::draw() {
    setFloat(kOpaque, opaque);
    GLProgram::draw();
}

}  // namespace qel::video
