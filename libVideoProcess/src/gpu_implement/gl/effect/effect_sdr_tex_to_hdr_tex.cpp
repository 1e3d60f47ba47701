/*
 * Converts an SDR texture to HDR in two draws: a table lookup into an intermediate framebuffer,
 * then a deband pass from there into the output. Init creates both programs and LoadLut supplies
 * the table; a draw is refused with a status code until both have succeeded. The intermediate
 * framebuffer is kept between frames and follows the output size.
 */
#include "gpu_implement/gl/effect/effect_sdr_tex_to_hdr_tex.h"

#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/effect/effect_sdr_yuv_to_hdr_yuv.h"
#include "gpu_implement/gl/effect/hdr_sdr_effect_support.h"

namespace qel::video {

EffectSdrTexToHdrTex::EffectSdrTexToHdrTex() : GLEffectBase(kInnerSdrToHdr, kNodeInputConversion, false) {}

EffectSdrTexToHdrTex::~EffectSdrTexToHdrTex() = default;

int EffectSdrTexToHdrTex::Init() {
    stageFBO_.reset();
    program_ = std::make_unique<SdrTexConvertProgram>();
    deband_ = std::make_unique<SdrToHdrDebandProgram>();
    return kVeOk;
}

void EffectSdrTexToHdrTex::Release() {
    returnFBO(stageFBO_);
    program_.reset();
    deband_.reset();
    GLEffectBase::Release();
}

// Shares the table loader of the YUV variant, which fills this object's lut_.
bool EffectSdrTexToHdrTex::LoadLut(const std::string& dir) { return EffectSdrYUVToHdrYUV::LoadLut(dir, lut_); }

int EffectSdrTexToHdrTex::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!program_ || !deband_) return kVeBadArgument;
    if (!enabled) return kVeNotReady;
    if (!inputTexture) return kVeNotInitialized;
    if (!lut_) return kVeFailed;
    const int w = outputFBO->width;
    const int h = outputFBO->height;
    // Must be decided before ensureFramebuffer, after which the sizes agree. Going from 1280x720
    // to 1920x1080 makes it true for one frame, and the wrap modes are set again.
    const bool fresh = !stageFBO_ || stageFBO_->width != w || stageFBO_->height != h;
    if (!ensureFramebuffer(stageFBO_, w, h, true)) return kVeFailed;
    if (fresh) {
        // The deband pass reads neighbours beyond the edges mirrored.
        glBindTexture(GL_TEXTURE_2D, stageFBO_->texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    const int64_t start = getCurrentTimeMs();
    program_->setSrcTex(inputTexture.get());
    program_->setTransform(frame->textureMatrix);
    drawPass(*program_, *stageFBO_, {{HdrSdrLutProgram::kLutTex, lut_.get()}});
    // The first draw has already applied the matrix to the picture, so it is reset to keep later
    // users of the frame from applying it a second time.
    setIdentity(frame->textureMatrix);
    drawDeband(*deband_, *stageFBO_, *outputFBO, false);
    VE_LOGD("SDR2HDR gpu process cost: %lu.\n", static_cast<unsigned long>(getCurrentTimeMs() - start));
    return kVeOk;
}

}  // namespace qel::video
