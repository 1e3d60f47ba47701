#include "gpu_implement/gl/program/nine_tap_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

NineTapProgram::NineTapProgram(const char* fragmentSource)
    : GLProgram(vp_shader_nine_tap_vert_begin, fragmentSource) {}

void NineTapProgram::setTexelOffset(float width, float height) {
    setUniform1f("widthOffset", width);
    setUniform1f("heightOffset", height);
}

void NineTapProgram::setVertexAttributes() {
    setVetextAttribPointer("attPosition", positions, 8);
    setVetextAttribPointer("attUV", texCoords, 8);
}

}  // namespace qel::video
