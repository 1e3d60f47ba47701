/*
 * Takes a 10-bit picture from memory through the GPU and back to memory. SetHdrYUVData splits the
 * 16-bit samples into a low-byte and a high-byte frame and hands both to the program; drawEffect
 * renders them through the table for the stored transfer code into packedFBO_; ReadBack fetches
 * those texels as YUY2 bytes and unpacks them into I420 planes. Data must therefore be set before
 * the draw that uses it.
 */
#include "gpu_implement/gl/effect/effect_hdr_yuv_to_sdr_yuv.h"

#include <libyuv/convert.h>

#include <algorithm>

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

void makeFrame(std::shared_ptr<I420VideoFrame>& frame) {
    if (!frame) makeSharedI420VideoFrame(frame, true);
}

}  // namespace

EffectHdrYUVToSdrYUV::EffectHdrYUVToSdrYUV() : GLEffectBase(kInnerHdrToSdr, kNodeInputConversion, false) {}

EffectHdrYUVToSdrYUV::~EffectHdrYUVToSdrYUV() = default;

int EffectHdrYUVToSdrYUV::Init() {
    packedFBO_.reset();
    program_ = std::make_unique<HdrYUVConvertProgram>();
    return kVeOk;
}

void EffectHdrYUVToSdrYUV::Release() {
    returnFBO(packedFBO_);
    program_.reset();
    // An empty splitBuffer_ also marks that no picture is set: drawEffect refuses to draw until
    // SetHdrYUVData fills it again.
    splitBuffer_ = {};
    readBuffer_ = {};
    lowFrame_.reset();
    highFrame_.reset();
    GLEffectBase::Release();
}

bool EffectHdrYUVToSdrYUV::LoadLuts(const std::string& dir) {
    return loadHdrToSdrLuts(dir, kHlgLutFile, kPqLutFile, lutHlg_, lutPq_);
}

int EffectHdrYUVToSdrYUV::SetHdrYUVData(int format, int width, int height, const uint8_t* data, int64_t size,
                                        const VideoColourBlock& colour) {
    if (data == nullptr || width < 1 || height < 1 || size < 1) return kVeBadArgument;
    // Each sample takes two bytes: a 4x2 picture has 8 + 2 + 2 = 12 samples and needs at least 24
    // bytes.
    const int64_t samples = i420FrameSize(width, height);
    if (size < 2 * samples || format != kFormat10BitYUV) return kVeBadArgument;
    if (colour.matrix != kMatrixBt2020Ncl && colour.matrix != kMatrixBt2020Cl) return kVeBadArgument;
    if (colour.transfer != kTransferPq && colour.transfer != kTransferHlg) return kVeBadArgument;
    // Stored only after the checks above, so refused input leaves the earlier choice of table
    // alone.
    transfer = static_cast<int>(colour.transfer);

    const int64_t start = getCurrentTimeMs();
    // Low bytes first, high bytes after them: two ordinary 8-bit I420 frames.
    const size_t n = static_cast<size_t>(samples);
    // The buffer only grows; a smaller picture uses its first 2 * n bytes.
    if (splitBuffer_.size() < 2 * n) splitBuffer_.resize(2 * n);
    uint8_t* low = splitBuffer_.data();
    uint8_t* high = low + n;
    // A sample of 940 is 0x03AC: low gets 172 and high gets 3, and 3 * 256 + 172 gives 940 again.
    for (size_t i = 0; i < n; ++i) {
        low[i] = data[2 * i];
        high[i] = data[2 * i + 1];
    }
    const int64_t split = getCurrentTimeMs();

    makeFrame(lowFrame_);
    makeFrame(highFrame_);
    if (!lowFrame_ || !highFrame_) return kVeFailed;
    // For 5x3 the luma takes 15 bytes and each 3x2 chroma plane 6, so U starts at offset 15 and V
    // at 21 within either half.
    const int lumaSize = width * height;
    const int chromaSize = static_cast<int>(i420ChromaPlaneSize(width, height));
    const int cw = i420ChromaExtent(width);
    for (auto& [frame, half] : {std::pair{lowFrame_.get(), low}, std::pair{highFrame_.get(), high}}) {
        if (frame->CopyPlanesWithLayout(lumaSize, half, chromaSize, half + lumaSize, chromaSize,
                                        half + lumaSize + chromaSize, width, height, width, cw, cw,
                                        I420VideoFrame::kLayout420) != 0) {
            return kVeFailed;
        }
        frame->colourRange = static_cast<int>(colour.range);
    }
    // Covers a call before Init or after Release.
    if (!program_) program_ = std::make_unique<HdrYUVConvertProgram>();
    const int result = program_->setInputFrames(lowFrame_, highFrame_);
    VE_LOGD("seprate 10bit yuv cost = %u, setTex = %u\n", static_cast<unsigned>(split - start),
            static_cast<unsigned>(getCurrentTimeMs() - split));
    return result;
}

int EffectHdrYUVToSdrYUV::drawEffect(const std::shared_ptr<I420VideoFrame>& out) {
    if (splitBuffer_.empty() || !program_) return kVeBadArgument;
    if (!enabled) return kVeNotReady;
    const std::shared_ptr<GLTexture>& lut = transfer == kTransferPq ? lutPq_ : lutHlg_;
    if (!lut) return kVeFailed;

    const int w = outputFBO->width;
    const int h = outputFBO->height;
    // Two pixels per texel; an odd width's last texel carries the last column.
    if (!ensureFramebuffer(packedFBO_, (w + 1) / 2, h, false)) return kVeFailed;

    const int64_t start = getCurrentTimeMs();
    drawPass(*program_, *packedFBO_, {{HdrSdrLutProgram::kLutTex, lut.get()}});
    VE_LOGD("HDR2SDR gpu process cost: %lu.\n", static_cast<unsigned long>(getCurrentTimeMs() - start));

    // ReadBack checks that the planes of out are large enough. On failure the flags and colour
    // fields below stay as they were.
    const int r = ReadBack(out->Buffer(0), out->Stride(0), out->Buffer(1), out->Stride(1), out->Buffer(2),
                           out->Stride(2), out->Width(), out->Height());
    if (r != kVeOk) return r;
    out->flags |= I420VideoFrame::kFlagYUV;
    out->layout = I420VideoFrame::kLayout420;
    out->colourRange = kRangeFull;
    out->colourMatrix = kMatrixBt709;
    return kVeOk;
}

int EffectHdrYUVToSdrYUV::ReadBack(uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v, int strideV, int width,
                                   int height) {
    if (!packedFBO_) return kVeFailed;
    const int packedWidth = packedFBO_->width;
    const int h = packedFBO_->height;
    // The planes must hold the whole picture the framebuffer carries.
    if (y == nullptr || u == nullptr || v == nullptr || width < 2 * packedWidth - 1 || height < h) {
        return kVeBadArgument;
    }
    // One RGBA texel is four bytes and carries two pixels as Y0 U Y1 V.
    const size_t needed = static_cast<size_t>(packedWidth) * static_cast<size_t>(h) * 4;
    if (readBuffer_.size() < needed) readBuffer_.resize(needed);
    const int64_t start = getCurrentTimeMs();
    int readWidth = 0;
    int readHeight = 0;
    packedFBO_->bindFrameBuffer();
    const int read =
        packedFBO_->ReadFrame(readBuffer_.data(), readBuffer_.size(), &readWidth, &readHeight, 0, kPixelRGBA8);
    packedFBO_->unbindFrameBuffer();
    // Tested after the unbind, so a failed read does not leave the framebuffer bound.
    if (read != kVeOk) return read;
    const int64_t readDone = getCurrentTimeMs();
    // Three texels hold six columns: a plane 5 wide takes five of them and leaves out the last, a
    // wider one takes six.
    const int outWidth = std::min(width, 2 * packedWidth);
    const int r =
        libyuv::YUY2ToI420(readBuffer_.data(), packedWidth * 4, y, strideY, u, strideU, v, strideV, outWidth, h);
    VE_LOGD("HDR2SDR read RGBA from gpu to cpu cost = %lu, convert RGB to I420 cost = %lu\n",
            static_cast<unsigned long>(readDone - start), static_cast<unsigned long>(getCurrentTimeMs() - readDone));
    return r == 0 ? kVeOk : kVeFailed;
}

}  // namespace qel::video
