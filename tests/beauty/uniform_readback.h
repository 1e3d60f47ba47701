#pragma once

#include <limits>

#include "gpu_implement/gl/base/gl_program.h"

// A program's current uniform values, read back from GL.
namespace qel::video::test {

inline float uniformFloat(const GLProgram& program, const char* name) {
    float value = std::numeric_limits<float>::quiet_NaN();
    glGetUniformfv(program.program, glGetUniformLocation(program.program, name), &value);
    return value;
}

inline int uniformInt(const GLProgram& program, const char* name) {
    int value = -99;
    glGetUniformiv(program.program, glGetUniformLocation(program.program, name), &value);
    return value;
}

}  // namespace qel::video::test
