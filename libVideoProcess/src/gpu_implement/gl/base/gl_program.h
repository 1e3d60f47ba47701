#pragma once

#include <map>
#include <string>
#include <utility>

#include <epoxy/gl.h>

#include "gpu_implement/gl/base/program_base.h"

namespace qel::video {

// The shared vertex shader: positions pass through, "mTrans" transforms the
// texture coordinates.
extern const char* const kSharedVertexShader;

// A full-frame quad program. Concrete programs pass their sources in and add
// setters named after their uniforms. Needs the GL context current throughout.
class GLProgram : public ProgramBase {
public:
    GLProgram(const char* vertexSource, const char* fragmentSource);
    ~GLProgram() override;

    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    void setUniform1i(const char* name, int v) override;
    void setUniform1f(const char* name, float v) override;
    void setUniform2f(const char* name, float v0, float v1) override;
    void setUniform3f(const char* name, float v0, float v1, float v2) override;
    void setUniform4f(const char* name, float v0, float v1, float v2, float v3) override;
    void setUniformVec(const char* name, const float* values, int count) override;
    void setUniform1iv(const char* name, const int* values, int count) override;
    void setUniform1fv(const char* name, const float* values, int count) override;
    void setUniform2fv(const char* name, const float* values, int count) override;
    void setUniform3fv(const char* name, const float* values, int count) override;
    void setUniformMatrix3fv(const char* name, const float* m, bool transpose) override;
    void setUniformMatrix4fv(const char* name, const float* m, bool transpose) override;
    void SetUniformTexture(const char* name, TextureBase* texture) override;
    void setBlendFunc(std::pair<int, int> func) override;
    void setTransform(const float* m16) override;
    void draw() override;
    void setVertexAttributes() override;

    // The texture unit a sampler name was given, or -1.
    int textureUnit(const std::string& name) const;

    float positions[8] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
    float texCoords[8] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};
    bool clearBeforeDraw = true;
    std::pair<int, int> blend = {GL_ONE, GL_ZERO};
    float mTrans[16] = {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
    GLuint program = 0;
    GLuint vao = 0;
    std::map<std::string, GLuint> vbos;

    // One buffer per attribute name, re-uploaded on every call.
    void setVetextAttribPointer(const char* attribName, const float* data, int count);
    // Interleaved positions and texture coordinates in one buffer.
    void setVetextAttribPointer(const char* posName, const char* texName, const float* data, int posComponents,
                                int texComponents, int count);

private:
    GLuint bufferFor(const std::string& key, const float* data, int count);
    GLint uniformLocation(const char* name);
};

}  // namespace qel::video
