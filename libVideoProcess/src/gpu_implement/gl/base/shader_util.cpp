/*
 * Creates textures without storage and turns GLSL text into linked programs. createProgram
 * compiles both stages through compileShader and links them; a failure at any step frees what was
 * made so far and comes back as 0, so callers need only test the name. withDefines works on text
 * alone and runs before compiling. The rest needs a current GL context.
 */
#include "gpu_implement/gl/base/shader_util.h"

#include <cstring>

#include "foundation/engine_logger.h"

namespace qel::video {

GLuint ShaderUtil::createTexture(GLenum target) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(target, id);
    // The default minifying filter reads mipmaps, and a texture with only its base level would
    // then count as incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glBindTexture(target, 0);
    return id;
}

GLuint ShaderUtil::compileShader(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    if (shader == 0) return 0;
    if (source == nullptr) return shader;
    const GLint length = static_cast<GLint>(std::strlen(source));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE) {
        VE_LOGE("glError: Could not compile shader %d:\n %s", static_cast<int>(type), source);
        // A longer log is cut to fit; GL ends it with a null either way.
        char log[4096] = {};
        GLsizei written = 0;
        glGetShaderInfoLog(shader, sizeof(log), &written, log);
        VE_LOGE("glError %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint ShaderUtil::createProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    // Linking without a stage would give a program of undefined output.
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        return 0;
    }
    GLuint program = glCreateProgram();
    if (program == 0) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return 0;
    }
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        VE_LOGE("glError: Could not link program: ");
        char log[512] = {};
        GLsizei written = 0;
        glGetProgramInfoLog(program, sizeof(log), &written, log);
        VE_LOGE("glError %s", log);
        glDeleteProgram(program);
        program = 0;
    }
    // A linked program no longer needs its shaders: deleting one that is still attached only marks
    // it, and it goes with the program. After a failed link the program is already deleted, so
    // they are freed here.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

std::string ShaderUtil::withDefines(const char* source, std::initializer_list<const char*> names) {
    std::string text = source != nullptr ? source : "";
    std::string defines;
    for (const char* name : names) {
        if (name != nullptr && *name != '\0') defines.append("#define ").append(name).append("\n");
    }
    // GLSL allows only blanks and comments before the version line, so the defines go after the
    // first line: "#version 300 es" is followed by "#define WHOLE_TEXELS", then the rest of the
    // source.
    const size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, defines);
    return text;
}

}  // namespace qel::video
