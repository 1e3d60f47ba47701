#pragma once

#include <map>
#include <string>
#include <utility>

#include "gpu_implement/gl/base/texture_base.h"

namespace qel::video {

// A shader program: textures on units in first-use order, blending,
// a 4x4 texture-coordinate transform and a draw.
class ProgramBase {
public:
    virtual ~ProgramBase() = default;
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
