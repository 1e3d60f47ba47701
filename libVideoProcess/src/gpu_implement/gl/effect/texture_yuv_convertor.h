/*
 * Declares the converter from texture frames to YUV, which owns two effects, two framebuffers and
 * a wrapper around the input texture. `Convert` is the entry point and refreshes the wrapper
 * itself.
 */
#pragma once

#include <memory>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_texture_output.h"
#include "gpu_implement/gl/effect/effect_yuv_output_convertor.h"

namespace qel::video {

// Reads a texture-only frame back into I420 planes for the frame detectors.
class TextureYUVConvertor {
public:
    // Creates and enables both effects; the framebuffers wait for the first `Convert`.
    TextureYUVConvertor();
    virtual ~TextureYUVConvertor();
    TextureYUVConvertor(const TextureYUVConvertor&) = delete;
    TextureYUVConvertor& operator=(const TextureYUVConvertor&) = delete;

    // Returns kVeBadArgument for a null frame or one without flag bit 2, kVeFailed without
    // framebuffers, else the status of the last draw made.
    int Convert(const std::shared_ptr<I420VideoFrame>& frame);
    void UpdateInputTexture(const std::shared_ptr<I420VideoFrame>& frame);

    // Seen by tests: which framebuffer the read-back used last.
    const std::shared_ptr<FBOBase>& copyFramebuffer() const { return copyFBO_; }
    const std::shared_ptr<FBOBase>& readFramebuffer() const { return readFBO_; }
    const std::shared_ptr<GLTexture>& inputTexture() const { return inputTexture_; }

private:
    std::shared_ptr<EffectYUVOutputConvertor> yuvOutput_;
    std::shared_ptr<EffectTextureOutput> textureOutput_;
    std::shared_ptr<FBOBase> copyFBO_;
    std::shared_ptr<FBOBase> readFBO_;
    std::shared_ptr<GLTexture> inputTexture_;
    // The size and id that `inputTexture_` was made for, compared to decide whether to wrap again.
    int width_ = 0;
    int height_ = 0;
    unsigned textureId_ = 0;
};

}  // namespace qel::video
