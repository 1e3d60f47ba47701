#pragma once

#include "gpu_implement/gl/base/fbo_base.h"

namespace qel::video {

class GLFBO : public FBOBase {
public:
    GLFBO() = default;
    ~GLFBO() override = default;

    GLFBO(const GLFBO&) = delete;
    GLFBO& operator=(const GLFBO&) = delete;

    void InitFBO(int width, int height, int format) override;
    void InitWithTexture(TextureBase* texture) override;
    void BindTexture(TextureBase* texture) override;
    void UnInitFBO() override;
    void bindFrameBuffer() override;
    void unbindFrameBuffer() override;
    int ReadFrame(uint8_t* buffer, size_t capacity, int* width, int* height, int reserved, int format) override;

private:
    // False when the colour texture was handed in by a caller: it is then
    // forgotten, not deleted, when the framebuffer goes.
    bool ownsTexture_ = true;
};

}  // namespace qel::video
