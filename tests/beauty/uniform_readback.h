#pragma once

#include <limits>

#include "gpu_implement/gl/base/gl_program.h"

// A program's current uniform values, as it holds them for its draws (its
// leaner forms draw them too, so its own GL state may lag behind).
namespace qel::video::test {

inline float uniformFloat(const GLProgram& program, const char* name) {
    const int index = program.uniformIndex(name);
    return index < 0 ? std::numeric_limits<float>::quiet_NaN() : program.uniformValue(index);
}

inline int uniformInt(const GLProgram& program, const char* name) {
    const int index = program.uniformIndex(name);
    return index < 0 ? -99 : static_cast<int>(program.uniformValue(index));
}

}  // namespace qel::video::test
