/*
 * Draws an HDR input texture into outputFBO as SDR in one pass through a lookup table. LoadLuts
 * fills one table for HLG and one for PQ, Init makes the program, and drawEffect picks the table
 * by the transfer code, so a draw needs both steps done before it.
 */
#include "gpu_implement/gl/effect/effect_hdr_tex_to_sdr_tex.h"

#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/effect/hdr_sdr_effect_support.h"

namespace qel::video {

EffectHdrTexToSdrTex::EffectHdrTexToSdrTex() : GLEffectBase(kInnerHdrToSdr, kNodeInputConversion, false) {}

EffectHdrTexToSdrTex::~EffectHdrTexToSdrTex() = default;

int EffectHdrTexToSdrTex::Init() {
    program_ = std::make_unique<HdrTexConvertProgram>();
    return kVeOk;
}

void EffectHdrTexToSdrTex::Release() {
    program_.reset();
    GLEffectBase::Release();
}

bool EffectHdrTexToSdrTex::LoadLuts(const std::string& dir) {
    return loadHdrToSdrLuts(dir, kHlgLutFile, kPqLutFile, lutHlg_, lutPq_);
}

int EffectHdrTexToSdrTex::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!program_) return kVeBadArgument;
    if (!inputTexture) return kVeNotInitialized;
    if (!enabled) return kVeNotReady;
    const std::shared_ptr<GLTexture>& lut = transfer == kTransferPq ? lutPq_ : lutHlg_;
    if (!lut) return kVeFailed;

    const int64_t start = getCurrentTimeMs();
    program_->setSrcTex(inputTexture.get());
    program_->setTransform(frame->textureMatrix);
    drawPass(*program_, *outputFBO, {{HdrSdrLutProgram::kLutTex, lut.get()}});
    // The pass has already been given this matrix, so the frame goes on with identity; otherwise a
    // later step would transform the picture twice.
    setIdentity(frame->textureMatrix);
    VE_LOGD("HDR2SDR gpu process cost: %lu.\n", static_cast<unsigned long>(getCurrentTimeMs() - start));
    return kVeOk;
}

}  // namespace qel::video
