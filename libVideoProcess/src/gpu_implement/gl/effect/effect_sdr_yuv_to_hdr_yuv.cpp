/*
 * Turns one 8-bit I420 picture in memory into 10-bit HDR samples in two GPU passes.
 * SetSdrYUV420Data copies the picture into frame_ and hands that to the convert program; Convert
 * draws it through the lookup table into stageFBO_, debands that into outputFBO, and ReadBack
 * unpacks the pixels into the caller's buffer. Init and LoadLut must both have run before Convert,
 * since the deband program is made only in Init, and SetSdrYUV420Data must follow Init, which
 * replaces the convert program and with it the input it was given.
 */
#include "gpu_implement/gl/effect/effect_sdr_yuv_to_hdr_yuv.h"

#include <algorithm>
#include <cstring>

#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/effect/hdr_sdr_effect_support.h"

namespace qel::video {
namespace {

// The deband pass compares each pixel with neighbours this many pixels away.
constexpr float kNearNeighbour = 11.0f;
constexpr float kFarNeighbour = 21.0f;

// One 10-10-10-2 word per pixel (Y in bits 0-9, U in 10-19, V in 20-29) to
// planar 4:2:0: chroma is the rounded mean of each 2 x 2 block, or of the
// pixels an odd edge leaves it.
void unpackResult(const uint32_t* words, int w, int h, uint16_t* out) {
    // The planes lie back to back in out: w x h of Y, then cw x ch of U, then the same of V. For 5
    // x 3 that is 15 + 6 + 6 = 27 samples.
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < pixels; ++i) out[i] = static_cast<uint16_t>(words[i] & 0x3FFu);
    const int cw = i420ChromaExtent(w);
    const int ch = i420ChromaExtent(h);
    uint16_t* u = out + pixels;
    uint16_t* v = u + static_cast<size_t>(cw) * ch;
    for (int cy = 0; cy < ch; ++cy) {
        // Clamping to the last row or column keeps the block inside the picture. With w = 5 and cx
        // = 2, x runs from 4 to min(5, 4) = 4, so only one column is averaged.
        const int y1 = std::min(2 * cy + 1, h - 1);
        for (int cx = 0; cx < cw; ++cx) {
            const int x1 = std::min(2 * cx + 1, w - 1);
            uint32_t su = 0;
            uint32_t sv = 0;
            uint32_t n = 0;
            for (int y = 2 * cy; y <= y1; ++y) {
                for (int x = 2 * cx; x <= x1; ++x, ++n) {
                    const uint32_t word = words[static_cast<size_t>(y) * w + x];
                    su += (word >> 10) & 0x3FFu;
                    sv += (word >> 20) & 0x3FFu;
                }
            }
            // n is 4, 2 or 1, never 0, because 2 * cx and 2 * cy stay inside the picture. Adding n
            // / 2 rounds to nearest: 500 + 501 + 501 + 501 = 2003, and (2003 + 2) / 4 = 501.
            u[static_cast<size_t>(cy) * cw + cx] = static_cast<uint16_t>((su + n / 2) / n);
            v[static_cast<size_t>(cy) * cw + cx] = static_cast<uint16_t>((sv + n / 2) / n);
        }
    }
}

}  // namespace

void drawDeband(SdrToHdrDebandProgram& deband, FBOBase& stage, FBOBase& output, bool yuv) {
    deband.setIsYuv(yuv ? 1.0f : 0.0f);
    // The first two values are the size of one output pixel in texture coordinates. They fit the
    // stage texture as well only while both framebuffers have the same size, which Convert ensures
    // for its own.
    deband.setOffsets(1.0f / static_cast<float>(output.width), 1.0f / static_cast<float>(output.height), kNearNeighbour,
                      kFarNeighbour);
    drawPass(deband, output, {{SdrToHdrDebandProgram::kInputLutTex, stage.colorTexture.get()}});
}

EffectSdrYUVToHdrYUV::EffectSdrYUVToHdrYUV() : GLEffectBase(kInnerSdrToHdr, -1, false) {}

EffectSdrYUVToHdrYUV::~EffectSdrYUVToHdrYUV() = default;

int EffectSdrYUVToHdrYUV::Init() {
    stageFBO_.reset();
    program_ = std::make_unique<SdrYUVConvertProgram>();
    deband_ = std::make_unique<SdrToHdrDebandProgram>();
    return kVeOk;
}

// The stage framebuffer goes back through returnFBO, which unlocks it, instead of just being
// dropped. Convert fails after this until Init has made the programs again.
void EffectSdrYUVToHdrYUV::Release() {
    returnFBO(stageFBO_);
    program_.reset();
    deband_.reset();
    frame_.reset();
    readBuffer_ = {};
    GLEffectBase::Release();
}

// The base class declares this pure virtual, so it has to exist; the real work enters through
// SetSdrYUV420Data and Convert.
int EffectSdrYUVToHdrYUV::drawEffect(const std::shared_ptr<I420VideoFrame>& /*frame*/) { return kVeOk; }

// kLutFile begins with a slash, so dir is given without a trailing one.
bool EffectSdrYUVToHdrYUV::LoadLut(const std::string& dir, std::shared_ptr<GLTexture>& lut) {
    return loadHdrSdrLut(dir + kLutFile, lut);
}

int EffectSdrYUVToHdrYUV::SetSdrYUV420Data(int format, int width, int height, const uint8_t* data, int64_t size,
                                           const VideoColourBlock& colour) {
    // Width and height are tested before i420FrameSize uses them. A larger buffer than needed is
    // accepted; a 4 x 2 picture needs 8 + 2 + 2 = 12 bytes.
    if (data == nullptr || width < 1 || height < 1 || size < i420FrameSize(width, height) || format != kFormatI420) {
        VE_LOGE("EffectSdrYUVToHdrYUV::SetSdrYUV420Data param error! indata: %p, width: %d, height: %d, size: %d",
                static_cast<const void*>(data), width, height, static_cast<int>(size));
        return kVeBadArgument;
    }
    if (colour.matrix != kMatrixBt709 && colour.matrix != kMatrixBt470bg && colour.matrix != kMatrixSmpte170m) {
        VE_LOGE("EffectSdrYUVToHdrYUV::SetSdrYUV420Data param error! primaries_: %d, transfer_: %d, matrix_: %d",
                static_cast<int>(colour.primaries), static_cast<int>(colour.transfer), static_cast<int>(colour.matrix));
        return kVeBadArgument;
    }
    if (!frame_) makeSharedI420VideoFrame(frame_, true);
    if (!frame_) return kVeFailed;
    const int lumaSize = width * height;
    const int chromaSize = static_cast<int>(i420ChromaPlaneSize(width, height));
    const int cw = i420ChromaExtent(width);
    // The source planes are tightly packed, with strides equal to their widths. At 5 x 3, Y starts
    // at byte 0, U at 15 and V at 21.
    if (frame_->CopyPlanesWithLayout(lumaSize, data, chromaSize, data + lumaSize, chromaSize,
                                     data + lumaSize + chromaSize, width, height, width, cw, cw,
                                     I420VideoFrame::kLayout420) != 0) {
        return kVeFailed;
    }
    frame_->colourRange = static_cast<int>(colour.range);
    if (!program_) program_ = std::make_unique<SdrYUVConvertProgram>();
    // BT.709 input goes in as it is; the two other accepted matrices, both BT.601 forms, ask the
    // program for a conversion.
    program_->setNeedConvert(colour.matrix != kMatrixBt709);
    return program_->setInputFrame(frame_);
}

int EffectSdrYUVToHdrYUV::Convert(uint8_t* out, int64_t outBytes) {
    if (!outputFBO) return kVeBadArgument;
    if (!enabled) return kVeNotReady;
    // Without its table the result would be meaningless; the caller's buffer stays.
    if (!lut_ || !program_ || !deband_) return kVeFailed;
    const int w = outputFBO->width;
    const int h = outputFBO->height;
    if (!ensureFramebuffer(stageFBO_, w, h, true)) return kVeFailed;

    const int64_t start = getCurrentTimeMs();
    // Only the table is bound here; the picture itself comes from the frame given to the program
    // in SetSdrYUV420Data.
    drawPass(*program_, *stageFBO_, {{HdrSdrLutProgram::kLutTex, lut_.get()}});
    drawDeband(*deband_, *stageFBO_, *outputFBO, true);
    VE_LOGD("SDR2HDR gpu process cost: %lu.\n", static_cast<unsigned long>(getCurrentTimeMs() - start));
    return ReadBack(out, outBytes);
}

int EffectSdrYUVToHdrYUV::ReadBack(uint8_t* out, int64_t outBytes) {
    if (!outputFBO) return kVeFailed;
    const int w = outputFBO->width;
    const int h = outputFBO->height;
    // Each sample takes two bytes, hence twice the 8-bit frame size.
    if (out == nullptr || outBytes < 2 * i420FrameSize(w, h)) return kVeBadArgument;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The buffer only grows, so it may hold more words than this frame has; unpackResult reads
    // just the first w x h.
    if (readBuffer_.size() < pixels) readBuffer_.resize(pixels);

    int readWidth = 0;
    int readHeight = 0;
    outputFBO->bindFrameBuffer();
    const int read = outputFBO->ReadFrame(reinterpret_cast<uint8_t*>(readBuffer_.data()), pixels * 4, &readWidth,
                                          &readHeight, 0, kPixelRGB10A2);
    outputFBO->unbindFrameBuffer();
    // A failed read returns before unpacking, so out keeps its former contents.
    if (read != kVeOk) return read;

    const size_t samples = static_cast<size_t>(i420FrameSize(w, h));
    // Writing uint16_t through an odd address is undefined behaviour, so such a buffer gets its
    // samples by way of alignedResult_ and a byte copy.
    const bool aligned = reinterpret_cast<uintptr_t>(out) % alignof(uint16_t) == 0;
    if (!aligned && alignedResult_.size() < samples) alignedResult_.resize(samples);
    uint16_t* result = aligned ? reinterpret_cast<uint16_t*>(out) : alignedResult_.data();
    unpackResult(readBuffer_.data(), w, h, result);
    if (!aligned) std::memcpy(out, result, samples * sizeof(uint16_t));
    return kVeOk;
}

}  // namespace qel::video
