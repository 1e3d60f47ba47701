#include "gpu_implement/gl/program/base_render_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

BaseRenderProgram::BaseRenderProgram() : GLProgram(kSharedVertexShader, vp_shader_base_render_frag_begin) {}

void BaseRenderProgram::draw() {
    setUniform1f("opaque", opaque);
    GLProgram::draw();
}

}  // namespace qel::video
