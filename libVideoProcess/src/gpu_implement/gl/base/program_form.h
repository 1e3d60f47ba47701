#pragma once

#include <memory>

#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/uniform_mirror.h"

namespace qel::video {

// A leaner build of a program from a form of its sources (defines added), drawn
// with the main program's values: the main program stays the only place values
// and textures are set, and the form only ever draws a copy of them.
class ProgramForm {
public:
    ProgramForm() = default;
    ProgramForm(const GLProgram& main, const char* vertexSource, const char* fragmentSource);

    bool ready() const { return program_ && program_->program != 0; }
    // Copies the main program's uniforms, quad and state, then draws the form.
    void draw(const GLProgram& main);

private:
    std::unique_ptr<GLProgram> program_;
    UniformMirror mirror_;
};

// Whether the texture on the unit of `program`'s `sampler` has the size of the
// current viewport (origin 0, 0) and, for each offset uniform named, the offset
// is a whole number of texels: there fetching texels gives what filtering at
// the fragment's coordinate and its whole-texel neighbours gives.
bool sampledOnTexelCentres(const GLProgram& program, const char* sampler, const char* widthOffset = nullptr,
                           const char* heightOffset = nullptr);

// The current value of a float uniform of `program`, 0 when it has none.
float uniformValue(const GLProgram& program, const char* name);

}  // namespace qel::video
