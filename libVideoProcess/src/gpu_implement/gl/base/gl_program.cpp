#include "gpu_implement/gl/base/gl_program.h"

#include <cstring>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

const char* const kSharedVertexShader = vp_shader_shared_vert_begin;

GLProgram::GLProgram(const char* vertexSource, const char* fragmentSource)
    : program(ShaderUtil::createProgram(vertexSource, fragmentSource)) {}

GLProgram::~GLProgram() {
    if (program != 0) glDeleteProgram(program);
    for (auto& entry : vbos) glDeleteBuffers(1, &entry.second);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
}

GLint GLProgram::uniformLocation(const char* name) {
    glUseProgram(program);
    if (program == 0 || name == nullptr) return -1;
    return glGetUniformLocation(program, name);
}

void GLProgram::setUniform1i(const char* name, int v) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform1i(location, v);
}

void GLProgram::setUniform1f(const char* name, float v) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform1f(location, v);
}

void GLProgram::setUniform2f(const char* name, float v0, float v1) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform2f(location, v0, v1);
}

void GLProgram::setUniform3f(const char* name, float v0, float v1, float v2) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform3f(location, v0, v1, v2);
}

void GLProgram::setUniform4f(const char* name, float v0, float v1, float v2, float v3) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform4f(location, v0, v1, v2, v3);
}

void GLProgram::setUniformVec(const char* name, const float* values, int count) {
    if (values == nullptr) return;
    switch (count) {
        case 1:
            setUniform1f(name, values[0]);
            break;
        case 2:
            setUniform2f(name, values[0], values[1]);
            break;
        case 3:
            setUniform3f(name, values[0], values[1], values[2]);
            break;
        case 4:
            setUniform4f(name, values[0], values[1], values[2], values[3]);
            break;
        default:
            break;
    }
}

void GLProgram::setUniform1iv(const char* name, const int* values, int count) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform1iv(location, count, values);
}

void GLProgram::setUniform1fv(const char* name, const float* values, int count) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform1fv(location, count, values);
}

void GLProgram::setUniform2fv(const char* name, const float* values, int count) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform2fv(location, count, values);
}

void GLProgram::setUniform3fv(const char* name, const float* values, int count) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniform3fv(location, count, values);
}

void GLProgram::setUniformMatrix3fv(const char* name, const float* m, bool transpose) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniformMatrix3fv(location, 1, transpose ? GL_TRUE : GL_FALSE, m);
}

void GLProgram::setUniformMatrix4fv(const char* name, const float* m, bool transpose) {
    const GLint location = uniformLocation(name);
    if (location > -1) glUniformMatrix4fv(location, 1, transpose ? GL_TRUE : GL_FALSE, m);
}

void GLProgram::SetUniformTexture(const char* name, TextureBase* texture) {
    if (texture == nullptr || name == nullptr) return;
    glUseProgram(program);
    auto it = textureUnits.find(name);
    if (it == textureUnits.end()) {
        it = textureUnits.emplace(name, static_cast<int>(textureUnits.size())).first;
    }
    texture->bind(it->second);
    setUniform1i(name, it->second);
}

int GLProgram::textureUnit(const std::string& name) const {
    const auto it = textureUnits.find(name);
    return it != textureUnits.end() ? it->second : -1;
}

void GLProgram::setBlendFunc(std::pair<int, int> func) { blend = func; }

void GLProgram::setTransform(const float* m16) {
    if (m16 != nullptr) std::memcpy(mTrans, m16, sizeof(mTrans));
}

void GLProgram::draw() {
    glUseProgram(program);
    if (clearBeforeDraw) {
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (blend.first == GL_ONE && blend.second == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(static_cast<GLenum>(blend.first), static_cast<GLenum>(blend.second));
    }
    setUniformMatrix4fv("mTrans", mTrans, false);
    setVertexAttributes();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

void GLProgram::setVertexAttributes() {
    setVetextAttribPointer("aPosition", positions, 8);
    setVetextAttribPointer("aTextureCoord", texCoords, 8);
}

GLuint GLProgram::bufferFor(const std::string& key, const float* data, int count) {
    if (vao == 0) glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    auto it = vbos.find(key);
    if (it == vbos.end()) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        it = vbos.emplace(key, buffer).first;
    }
    glBindBuffer(GL_ARRAY_BUFFER, it->second);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 4, data, GL_STATIC_DRAW);
    return it->second;
}

void GLProgram::setVetextAttribPointer(const char* attribName, const float* data, int count) {
    if (attribName == nullptr || data == nullptr || count < 0) return;
    bufferFor(attribName, data, count);
    glUseProgram(program);
    if (program == 0) return;
    const GLint location = glGetAttribLocation(program, attribName);
    if (location < 0) return;
    glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(location));
}

void GLProgram::setVetextAttribPointer(const char* posName, const char* texName, const float* data, int posComponents,
                                       int texComponents, int count) {
    if (posName == nullptr || texName == nullptr || data == nullptr || count < 0) return;
    bufferFor(std::string(posName) + texName, data, count);
    glUseProgram(program);
    if (program == 0) return;
    const GLint posLocation = glGetAttribLocation(program, posName);
    const GLint texLocation = glGetAttribLocation(program, texName);
    if (posLocation < 0 || texLocation < 0) return;
    const GLsizei stride = (posComponents + texComponents) * 4;
    glVertexAttribPointer(static_cast<GLuint>(posLocation), posComponents, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(posLocation));
    glVertexAttribPointer(static_cast<GLuint>(texLocation), texComponents, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(posComponents) * 4));
    glEnableVertexAttribArray(static_cast<GLuint>(texLocation));
}

}  // namespace qel::video
