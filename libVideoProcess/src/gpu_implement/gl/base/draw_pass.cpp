#include "gpu_implement/gl/base/draw_pass.h"

namespace qel::video {

void drawPass(ProgramBase& program, FBOBase& target, std::initializer_list<PassTexture> textures) {
    target.bindFrameBuffer();
    for (const PassTexture& t : textures) program.SetUniformTexture(t.sampler, t.texture);
    program.draw();
    target.unbindFrameBuffer();
}

}  // namespace qel::video
