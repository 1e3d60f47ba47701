#pragma once

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// A program whose vertex stage hands the fragment stage the centre texture
// coordinate and its eight neighbours at the texel offsets; its attributes are
// "attPosition" and "attUV".
class NineTapProgram : public GLProgram {
public:
    explicit NineTapProgram(const char* fragmentSource);

    // The neighbour distance in texture coordinates.
    void setTexelOffset(float width, float height);
    void setVertexAttributes() override;
};

}  // namespace qel::video
