/*
 * Turns a texture frame into YUV by one or two draws. A frame of texture type 1 is first drawn
 * into the copy framebuffer and converted from there into the read framebuffer; other types are
 * converted straight into the copy framebuffer. The framebuffers and the input wrapper are kept
 * between calls.
 */
#include "gpu_implement/gl/effect/texture_yuv_convertor.h"

#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_texture.h"

namespace qel::video {

TextureYUVConvertor::TextureYUVConvertor() {
    textureOutput_ = std::make_shared<EffectTextureOutput>();
    textureOutput_->SetEnable(true);
    yuvOutput_ = std::make_shared<EffectYUVOutputConvertor>();
    yuvOutput_->SetEnable(true);
}

TextureYUVConvertor::~TextureYUVConvertor() {
    if (textureOutput_) textureOutput_->Release();
    textureOutput_.reset();
    if (yuvOutput_) yuvOutput_->Release();
    yuvOutput_.reset();
    // The framebuffers are unlocked before the cache is purged, and the references held here are
    // dropped after it.
    if (copyFBO_) copyFBO_->unlock();
    if (readFBO_) readFBO_->unlock();
    FBOCache::getInstance()->purge();
    inputTexture_.reset();
    copyFBO_.reset();
    readFBO_.reset();
}

// Keeps the wrapper while size and texture id are unchanged, so a steady stream on one texture
// allocates nothing. The frame must not be null; `Convert` checks that first.
void TextureYUVConvertor::UpdateInputTexture(const std::shared_ptr<I420VideoFrame>& frame) {
    if (inputTexture_ && frame->Width() == width_ && frame->Height() == height_ && frame->textureId == textureId_) {
        return;
    }
    width_ = frame->Width();
    height_ = frame->Height();
    textureId_ = frame->textureId;
    inputTexture_ =
        std::make_shared<GLTexture>(static_cast<GLuint>(frame->textureId), frame->textureType, width_, height_);
}

int TextureYUVConvertor::Convert(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!frame || (frame->flags & 2u) == 0) return kVeBadArgument;
    const int w = frame->Width();
    const int h = frame->Height();
    // Both framebuffers are obtained even when one draw will do, so failing to get either ends the
    // call before anything is drawn.
    if (!ensureFramebuffer(copyFBO_, w, h) || !ensureFramebuffer(readFBO_, w, h)) return kVeFailed;
    UpdateInputTexture(frame);

    std::shared_ptr<TextureBase> source = inputTexture_;
    std::shared_ptr<FBOBase> target = copyFBO_;
    if (frame->textureType == 1) {
        textureOutput_->SetOutputFBO(copyFBO_);
        textureOutput_->SetInputTexture(inputTexture_);
        const int r = textureOutput_->Draw(frame);
        if (r != 0) return r;
        source = textureOutput_->GetOutputTexture();
        // The first draw's result is now the source, so the second needs another target: a texture
        // must not be sampled while it is being drawn into.
        target = readFBO_;
    }
    yuvOutput_->SetOutputFBO(target);
    yuvOutput_->SetInputTexture(source);
    return yuvOutput_->Draw(frame);
}

}  // namespace qel::video
