/*
 * Translates pixel layout codes in two steps, from a caller's raw number to VideoType and from
 * there to libyuv's FourCC, and uses the second step to write an I420 frame out in another layout.
 * The functions share no state, and unsupported values become marker results instead of stopping
 * the program.
 */
#include "util/video_type_util.h"

#include "vistrel/ve_status.h"

#include <libyuv/convert_from.h>
#include <libyuv/video_common.h>

namespace qel::video {

// The raw codes are a numbering of their own, so they must be mapped here and not cast to
// VideoType. Code 0 and codes above 8 give kVideoUnknown.
VideoType toVideoType(uint32_t rawFormat) {
    switch (rawFormat) {
        case 1:
            return kVideoI420;
        case 2:
            return kVideoI422;
        case 3:
            return kVideoNV21;
        case 4:
            return kVideoNV12;
        case 5:
            return kVideoYV12Alt;
        case 6:
            return kVideoRGBA;
        case 7:
            return kVideoARGB;
        case 8:
            return kVideoBGRA;
        default:
            return kVideoUnknown;
    }
}

// Not reversible: kVideoYV12 and kVideoYV12Alt share one FourCC.
uint32_t VideoTypeToFourCC(VideoType type) {
    switch (type) {
        case kVideoI420:
            return libyuv::FOURCC_I420;
        case kVideoYV12:
            return libyuv::FOURCC_YV12;
        case kVideoRGB24:
            return libyuv::FOURCC_24BG;
        case kVideoABGR:
            return libyuv::FOURCC_ABGR;
        case kVideoARGB:
            return libyuv::FOURCC_ARGB;
        case kVideoARGB4444:
            return libyuv::FOURCC_R444;
        case kVideoRGB565:
            return libyuv::FOURCC_RGBP;
        case kVideoARGB1555:
            return libyuv::FOURCC_RGBO;
        case kVideoYUY2:
            return libyuv::FOURCC_YUY2;
        case kVideoYV12Alt:
            return libyuv::FOURCC_YV12;
        case kVideoUYVY:
            return libyuv::FOURCC_UYVY;
        case kVideoMJPEG:
            return libyuv::FOURCC_MJPG;
        case kVideoNV21:
            return libyuv::FOURCC_NV21;
        case kVideoNV12:
            return libyuv::FOURCC_NV12;
        case kVideoBGRA:
            return libyuv::FOURCC_BGRA;
        case kVideoRGBA:
            return libyuv::FOURCC_RGBA;
        case kVideoI422:
            return libyuv::FOURCC_I422;
        default:
            return kInvalidFourCC;
    }
}

// A null frame or destination returns kVeFailed before libyuv is called. libyuv is given no size
// for dst, so the caller must provide room for the whole converted picture. A type without a
// FourCC arrives as kInvalidFourCC, which libyuv answers with a negative result.
int ConvertFrameFromI420(const std::shared_ptr<I420VideoFrame>& frame, VideoType dstType, int dstStride, uint8_t* dst) {
    if (!frame || dst == nullptr) return kVeFailed;
    const I420VideoFrame& f = *frame;
    return libyuv::ConvertFromI420(f.Buffer(I420VideoFrame::kY), f.Stride(I420VideoFrame::kY),
                                   f.Buffer(I420VideoFrame::kU), f.Stride(I420VideoFrame::kU),
                                   f.Buffer(I420VideoFrame::kV), f.Stride(I420VideoFrame::kV), dst, dstStride,
                                   f.Width(), f.Height(), VideoTypeToFourCC(dstType));
}

}  // namespace qel::video
