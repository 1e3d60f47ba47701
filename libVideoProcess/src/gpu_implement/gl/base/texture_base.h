#pragma once

#include <cstdint>

namespace qel::video {

// A 2D texture on the GPU; every operation needs the GL context current.
class TextureBase {
public:
    virtual ~TextureBase() = default;
    virtual void bind(int unit) = 0;
    virtual void unbind(int unit) = 0;
    virtual int recycle() = 0;
    virtual void Load(const uint8_t* data, int offset, int width, int height, int format) = 0;
    virtual void Update(const uint8_t* data, int offset, int width, int height, int format) = 0;
};

}  // namespace qel::video
