#pragma once

#include <memory>

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// A leaner build of a program from a form of its sources (defines added), drawn
// with the main program's values: the main program stays the only place values
// and textures are set, and the form resolves the main program's table and
// draws from its values.
class ProgramForm {
public:
    ProgramForm() = default;
    ProgramForm(const GLProgram& main, const char* vertexSource, const char* fragmentSource);

    bool ready() const { return program_ && program_->program != 0; }
    // Draws the form with the main program's uniforms, quad and state.
    void draw(GLProgram& main);

    const GLProgram* program() const { return program_.get(); }

private:
    std::unique_ptr<GLProgram> program_;
};

// Whether the texture on the unit of `program`'s `sampler` has the size of the
// current viewport (origin 0, 0) and, for each offset uniform given (table
// indices, -1 for none), the offset is a whole number of texels: there
// fetching texels gives what filtering at the fragment's coordinate and its
// whole-texel neighbours gives.
bool sampledOnTexelCentres(const GLProgram& program, int sampler, int widthOffset = -1, int heightOffset = -1);

}  // namespace qel::video
