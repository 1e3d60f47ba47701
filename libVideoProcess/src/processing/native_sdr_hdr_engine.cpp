/*
 * Converts video frames between HDR and SDR on the GPU, taking either CPU planes or a GL texture.
 * A conversion checks its arguments, lets prepare set up the matching effect, then uploads or
 * binds the input and draws. The conversions share outputFBO_, so a result should be used before
 * the next conversion draws into the same target. Effects persist between calls until
 * ReleaseEffects drops them, after which prepare builds new ones.
 */
#include "processing/native_sdr_hdr_engine.h"

#include <epoxy/gl.h>

#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/effect/effect_hdr_tex_to_sdr_tex.h"
#include "gpu_implement/gl/effect/effect_hdr_yuv_to_sdr_yuv.h"
#include "gpu_implement/gl/effect/effect_sdr_tex_to_hdr_tex.h"
#include "gpu_implement/gl/effect/effect_sdr_yuv_to_hdr_yuv.h"
#include "gpu_implement/gl/effect/hdr_sdr_effect_support.h"
#include "processing/frame_mode.h"
#include "processing/gl_frame_end.h"

namespace qel::video {
NativeSDRHDREngine::NativeSDRHDREngine() { VE_LOGD("NativeSDRHDREngine construct"); }

NativeSDRHDREngine::~NativeSDRHDREngine() {
    ReleaseGLResources();
    VE_LOGD("NativeSDRHDREngine destruct");
}

// Init runs once, when the effect is created, while tables, enable flag and framebuffer are
// checked on every call. A table or framebuffer failure returns kVeFailed but keeps the effect, so
// the next call skips Init and resumes at the load.
template <typename Effect, typename Load>
int NativeSDRHDREngine::prepare(std::shared_ptr<Effect>& effect, Load load, int width, int height, bool hdr) {
    if (!effect) {
        effect = std::make_shared<Effect>();
        effect->engine = this;
        effect->Init();
    }
    // A failed load is retried on every call: never draw without the tables.
    if (!load(*effect)) return kVeFailed;
    if (!effect->enabled) effect->SetEnable(true);
    if (!ensureFramebuffer(outputFBO_, width, height, hdr)) return kVeFailed;
    effect->SetOutputFBO(outputFBO_);
    return kVeOk;
}

int NativeSDRHDREngine::HdrYUV2SdrYUVConvert(const std::shared_ptr<I420VideoFrame>& out, int format, int width,
                                             int height, const uint8_t* data, int64_t size,
                                             const VideoColourBlock& colour) {
    // Samples take two bytes, hence twice the I420 size: 1920 x 1080 needs 2 x (2073600 + 2 x
    // 518400) = 6220800 bytes.
    if (!out || data == nullptr || width < 1 || height < 1 || size < 1 || format != kFormat10BitYUV ||
        size < 2 * i420FrameSize(width, height)) {
        return kVeBadArgument;
    }
    // Tables already held short-circuit the load, so a resPath_ changed later does not reach an
    // effect that has them. The framebuffer takes out's size, while width and height describe the
    // input data.
    const auto load = [&](EffectHdrYUVToSdrYUV& e) { return e.HasLuts() || e.LoadLuts(resPath_); };
    int r = prepare(hdrYuvToSdrYuv_, load, out->Width(), out->Height(), false);
    if (r != kVeOk) return r;

    const int64_t start = getCurrentTimeMs();
    r = hdrYuvToSdrYuv_->SetHdrYUVData(format, width, height, data, size, colour);
    VE_LOGD("HDR2SDR copy yuv data from cpu to gpu, cost = %lu\n",
            static_cast<unsigned long>(getCurrentTimeMs() - start));
    if (r != kVeOk) return r;
    r = hdrYuvToSdrYuv_->Draw(out);
    glFlush();
    return r;
}

int NativeSDRHDREngine::SdrYUV2HdrYUVConvert(const std::shared_ptr<I420VideoFrame>& out, int format, int width,
                                             int height, uint8_t* data, int64_t size, const VideoColourBlock& colour) {
    // The 10-bit result is written over the input, so the buffer must hold it.
    if (!out || data == nullptr || width < 1 || height < 1 || format != kFormatI420 ||
        size < 2 * i420FrameSize(width, height)) {
        VE_LOGE("SdrYUV2HdrYUVConvert param error! indata: %p, width: %d, height: %d, size: %d",
                static_cast<const void*>(data), width, height, static_cast<int>(size));
        return kVeBadArgument;
    }
    const auto load = [&](EffectSdrYUVToHdrYUV& e) { return e.HasLut() || e.LoadLut(resPath_); };
    int r = prepare(sdrYuvToHdrYuv_, load, out->Width(), out->Height(), true);
    if (r != kVeOk) return r;

    const int64_t start = getCurrentTimeMs();
    // The upload has to come before Convert, which is given the same buffer to write the result
    // into.
    r = sdrYuvToHdrYuv_->SetSdrYUV420Data(format, width, height, data, size, colour);
    VE_LOGD("SDR2HDR copy yuv data from cpu to gpu, cost = %lu\n",
            static_cast<unsigned long>(getCurrentTimeMs() - start));
    if (r != kVeOk) return r;
    r = sdrYuvToHdrYuv_->Convert(data, size);
    glFlush();
    return r;
}

int NativeSDRHDREngine::HdrTex2SdrTexConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode) {
    return textureConvert(frame, mode, false);
}

int NativeSDRHDREngine::SdrTex2HdrTexConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode) {
    return textureConvert(frame, mode, true);
}

int NativeSDRHDREngine::textureConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode, bool toHdr) {
    if (!frame) return kVeBadArgument;
    // In any other mode the texture wrapped by an earlier call stays the input.
    if (mode == kModeTexture) UpdateInputTexture(frame);
    int r;
    std::shared_ptr<GLEffectBase> effect;
    if (toHdr) {
        const auto load = [&](EffectSdrTexToHdrTex& e) { return e.HasLut() || e.LoadLut(resPath_); };
        r = prepare(sdrTexToHdrTex_, load, frame->Width(), frame->Height(), true);
        effect = sdrTexToHdrTex_;
    } else {
        const auto load = [&](EffectHdrTexToSdrTex& e) { return e.HasLuts() || e.LoadLuts(resPath_); };
        r = prepare(hdrTexToSdrTex_, load, frame->Width(), frame->Height(), false);
        effect = hdrTexToSdrTex_;
    }
    if (r == kVeOk) {
        effect->SetInputTexture(inputTexture_);
        r = effect->Draw(frame);
    }
    // A failed conversion hands the caller's texture back unchanged.
    const std::shared_ptr<TextureBase> result =
        r == kVeOk ? effect->GetOutputTexture() : std::static_pointer_cast<TextureBase>(inputTexture_);
    // A null result, or one that is not a GLTexture, fails the cast and leaves the frame's id and
    // type alone. Storing the result in outputTexture_ keeps the texture object referenced while
    // the frame carries only its bare id.
    if (const auto* texture = dynamic_cast<const GLTexture*>(result.get())) {
        frame->textureId = texture->id;
        frame->textureType = texture->textureType;
        outputTexture_ = result;
    }
    // Runs after a failed conversion too; only the null-frame check returns before it.
    finishFrameGL(*this);
    return r;
}

void NativeSDRHDREngine::UpdateInputTexture(const std::shared_ptr<I420VideoFrame>& frame) {
    // A caller that passes the same texture at the same size every frame keeps reusing one
    // wrapper.
    if (inputTexture_ && inputWidth_ == frame->Width() && inputHeight_ == frame->Height() &&
        inputTexture_->id == frame->textureId) {
        return;
    }
    inputWidth_ = frame->Width();
    inputHeight_ = frame->Height();
    inputTexture_ = std::make_shared<GLTexture>(frame->textureId, frame->textureType, inputWidth_, inputHeight_);
}

void NativeSDRHDREngine::ReleaseEffects() {
    // Release is called explicitly because reset only drops this reference, which would not end
    // the effect if another owner remained.
    const auto release = [](auto& effect) {
        if (effect) effect->Release();
        effect.reset();
    };
    release(sdrYuvToHdrYuv_);
    release(sdrTexToHdrTex_);
    release(hdrYuvToSdrYuv_);
    release(hdrTexToSdrTex_);
    VE_LOGD("NativeSDRHDREngine ReleaseEffects");
}

void NativeSDRHDREngine::ReleaseGLResources() {
    inputTexture_.reset();
    outputTexture_.reset();
    ReleaseEffects();
    // The effects were given this framebuffer by prepare, so they are released before it is handed
    // back, and the cache is purged after that.
    returnFBO(outputFBO_);
    FBOCache::getInstance()->purge();
    VE_LOGD("NativeSDRHDREngine ReleaseGLResources");
}

}  // namespace qel::video
