/*
 * Carries uniform values from one linked program to another. The constructor pairs up locations
 * once by name; apply then reads each value back from the source program and sets it on the
 * target, so it belongs after the source's values are set and before the target draws. Locations
 * hold only until a relink, so relinking either program calls for a new mirror. The program names
 * are borrowed and not deleted here.
 */
#include "gpu_implement/gl/base/uniform_mirror.h"

#include <array>

namespace qel::video {
namespace {

constexpr GLsizei kMaxNameLength = 128;

bool isCopied(GLenum type) {
    switch (type) {
        case GL_FLOAT:
        case GL_FLOAT_VEC2:
        case GL_FLOAT_VEC3:
        case GL_FLOAT_VEC4:
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT4:
        case GL_INT:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
            return true;
        default:
            return false;
    }
}

}  // namespace

UniformMirror::UniformMirror(GLuint from, GLuint to) : from_(from), to_(to) {
    if (from == 0 || to == 0) return;
    GLint count = 0;
    glGetProgramiv(to, GL_ACTIVE_UNIFORMS, &count);
    std::array<char, kMaxNameLength> name{};
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(to, static_cast<GLuint>(i), kMaxNameLength, &length, &size, &type, name.data());
        // An array of two or more reports its length as the size and is left out, since apply sets
        // one element per entry.
        if (size != 1 || !isCopied(type)) continue;
        const GLint fromLocation = glGetUniformLocation(from, name.data());
        const GLint toLocation = glGetUniformLocation(to, name.data());
        // A uniform the source's linker dropped as unused, or one inside a uniform block, has
        // location -1.
        if (fromLocation >= 0 && toLocation >= 0) entries_.push_back({type, fromLocation, toLocation});
    }
}

void UniformMirror::apply() const {
    if (entries_.empty()) return;
    // glUniform calls write to the program in use, while glGetUniform takes the program by name,
    // so only the target is made current. It stays current on return.
    glUseProgram(to_);
    std::array<GLfloat, 16> f{};
    GLint i = 0;
    for (const Entry& e : entries_) {
        if (e.type == GL_INT || e.type == GL_SAMPLER_2D || e.type == GL_SAMPLER_3D) {
            glGetUniformiv(from_, e.fromLocation, &i);
            glUniform1i(e.toLocation, i);
            continue;
        }
        glGetUniformfv(from_, e.fromLocation, f.data());
        switch (e.type) {
            case GL_FLOAT:
                glUniform1f(e.toLocation, f[0]);
                break;
            case GL_FLOAT_VEC2:
                glUniform2fv(e.toLocation, 1, f.data());
                break;
            case GL_FLOAT_VEC3:
                glUniform3fv(e.toLocation, 1, f.data());
                break;
            case GL_FLOAT_VEC4:
                glUniform4fv(e.toLocation, 1, f.data());
                break;
            case GL_FLOAT_MAT3:
                glUniformMatrix3fv(e.toLocation, 1, GL_FALSE, f.data());
                break;
            case GL_FLOAT_MAT4:
                glUniformMatrix4fv(e.toLocation, 1, GL_FALSE, f.data());
                break;
            default:
                break;
        }
    }
}

}  // namespace qel::video
