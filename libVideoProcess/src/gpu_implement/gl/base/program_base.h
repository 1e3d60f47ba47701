#pragma once

#include <map>
#include <string>
#include <utility>

#include "gpu_implement/gl/base/texture_base.h"

namespace qel::video {

// A shader program: uniforms, textures on units in first-use order, blending,
// a 4x4 texture-coordinate transform and a draw.
class ProgramBase {
public:
    virtual ~ProgramBase() = default;
    virtual void setUniform1i(const char* name, int v) = 0;
    virtual void setUniform1f(const char* name, float v) = 0;
    virtual void setUniform2f(const char* name, float v0, float v1) = 0;
    virtual void setUniform3f(const char* name, float v0, float v1, float v2) = 0;
    virtual void setUniform4f(const char* name, float v0, float v1, float v2, float v3) = 0;
    virtual void setUniformVec(const char* name, const float* values, int count) = 0;
    virtual void setUniform1iv(const char* name, const int* values, int count) = 0;
    virtual void setUniform1fv(const char* name, const float* values, int count) = 0;
    virtual void setUniform2fv(const char* name, const float* values, int count) = 0;
    virtual void setUniform3fv(const char* name, const float* values, int count) = 0;
    virtual void setUniformMatrix3fv(const char* name, const float* m, bool transpose) = 0;
    virtual void setUniformMatrix4fv(const char* name, const float* m, bool transpose) = 0;
    virtual void SetUniformTexture(const char* name, TextureBase* texture) = 0;
    virtual void setBlendFunc(std::pair<int, int> func) = 0;
    virtual void setTransform(const float* m16) = 0;
    virtual void draw() = 0;
    virtual void onDrawFinish() {}
    virtual void setVertexAttributes() = 0;

protected:
    // Texture unit per sampler name, handed out 0, 1, 2 ... in first-use order.
    std::map<std::string, int> textureUnits;
};

}  // namespace qel::video
