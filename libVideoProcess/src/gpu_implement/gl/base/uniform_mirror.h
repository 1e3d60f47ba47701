#pragma once

#include <vector>

#include <epoxy/gl.h>

namespace qel::video {

// Copies the current uniform values of one linked program into another built
// from a form of the same sources, so that the first stays the only place
// values are set. Covers the active plain uniforms of the target (floats,
// float vectors, 3 x 3 and 4 x 4 matrices, ints and samplers); the target's
// other uniforms and names the source lacks are skipped.
class UniformMirror {
public:
    UniformMirror() = default;
    UniformMirror(GLuint from, GLuint to);

    void apply() const;

private:
    struct Entry {
        GLenum type;
        GLint fromLocation;
        GLint toLocation;
    };
    GLuint from_ = 0;
    GLuint to_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace qel::video
