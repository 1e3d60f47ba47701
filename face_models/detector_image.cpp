/*
 * Describes, checks, scales, crops and converts pictures held in buffers owned by others.
 * isAcceptedImage works on the public format codes, whereas the scaling routines branch on the
 * working layout codes, so a frame is checked first and translated with layoutOf afterwards.
 * Planar pictures go straight to libyuv; packed ones pass through scalePacked and the caller's
 * scratch. planarImage and packedImage only lay out a view over memory that must already be large
 * enough.
 */
#include "detector_image.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <cstddef>

#include "frame/i420_size.h"

namespace qel::face {

namespace {

constexpr int kBytesPerPixel = 3;

using qel::video::i420ChromaExtent;

// A packed three-byte picture scaled through three planes: libyuv has no
// packed 24-bit scaler, and per-plane bilinear sampling is the same filter.
int scalePacked(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstStride, int dstW, int dstH,
                ScaleScratch* scratch) {
    const size_t srcPlane = static_cast<size_t>(srcW) * srcH;
    const size_t dstPlane = static_cast<size_t>(dstW) * dstH;
    // The scratch holds three source planes followed by three destination planes. Scaling 100x50
    // to 200x100 takes 3 * (5000 + 20000) = 75000 bytes.
    const size_t need = 3 * (srcPlane + dstPlane);
    if (scratch->size() < need) scratch->resize(need);
    uint8_t* s[3] = {scratch->data(), scratch->data() + srcPlane, scratch->data() + 2 * srcPlane};
    uint8_t* d0 = scratch->data() + 3 * srcPlane;
    uint8_t* d[3] = {d0, d0 + dstPlane, d0 + 2 * dstPlane};
    // Splitting and merging use the same plane order, so the byte order within a pixel is kept
    // whatever the channels are.
    libyuv::SplitRGBPlane(src, srcStride, s[0], srcW, s[1], srcW, s[2], srcW, srcW, srcH);
    for (int i = 0; i < 3; ++i)
        libyuv::ScalePlane(s[i], srcW, srcW, srcH, d[i], dstW, dstW, dstH, libyuv::kFilterBilinear);
    libyuv::MergeRGBPlane(d[0], dstW, d[1], dstW, d[2], dstW, dst, dstStride, dstW, dstH);
    return 0;
}

// One record type describes both sources and destinations, hence the const pointers. Use this only
// on a destination whose memory may really be written.
uint8_t* writable(const DetectorImage& image, int plane) { return const_cast<uint8_t*>(image.data[plane]); }

}  // namespace

DetectorImage planarImage(uint8_t* base, int32_t w, int32_t h) {
    const int32_t cw = i420ChromaExtent(w), ch = i420ChromaExtent(h);
    DetectorImage image;
    image.format = kLayoutI420;
    image.data[0] = base;
    image.data[1] = base + static_cast<size_t>(w) * h;
    // With odd sizes the chroma planes round up: for 5x3, Y takes 15 bytes, U starts at 15 with
    // 3x2 samples and V starts at 21.
    image.data[2] = image.data[1] + static_cast<size_t>(cw) * ch;
    image.width[0] = w;
    image.height[0] = h;
    image.stride[0] = w;
    for (int i = 1; i < 3; ++i) {
        image.width[i] = cw;
        image.height[i] = ch;
        image.stride[i] = cw;
    }
    return image;
}

DetectorImage packedImage(uint8_t* base, int32_t w, int32_t h) {
    // Planes 1 and 2 keep their null pointers and zero sizes, since a packed picture has a single
    // plane.
    DetectorImage image;
    image.format = kLayoutBgr24;
    image.data[0] = base;
    image.width[0] = w;
    image.height[0] = h;
    image.stride[0] = kBytesPerPixel * w;
    return image;
}

bool isAcceptedImage(const DetectorImage& image) {
    // Working layout codes are refused here too, so this test has to run before the format is
    // translated; layoutOf would turn any unknown value into the packed layout.
    if (image.format != kImageFormatI420 && image.format != kImageFormatBgr24) return false;
    const int planes = image.format == kImageFormatI420 ? 3 : 1;
    for (int i = 0; i < planes; ++i) {
        if (image.data[i] == nullptr || image.width[i] <= 0 || image.height[i] <= 0 || image.stride[i] <= 0)
            return false;
        // The product is taken in 64 bits because three bytes per pixel can exceed the 32-bit
        // range for a very large width, and a wrapped value would let a short stride through.
        const int64_t rowBytes = static_cast<int64_t>(image.width[i]) * (planes == 1 ? kBytesPerPixel : 1);
        if (image.stride[i] < rowBytes) return false;
    }
    if (planes == 3) {
        // The routines read (w + 1) / 2 by (h + 1) / 2 chroma samples.
        for (int i = 1; i < 3; ++i)
            if (image.width[i] < i420ChromaExtent(image.width[0]) ||
                image.height[i] < i420ChromaExtent(image.height[0]))
                return false;
    }
    return true;
}

int resizeImage(const DetectorImage& src, const DetectorImage& dst, ScaleScratch* scratch) {
    // Only the luma size is passed on; libyuv derives the chroma sizes from it, so the chroma
    // planes of both pictures must follow the rounded-up halves.
    const int sw = src.width[0], sh = src.height[0], dw = dst.width[0], dh = dst.height[0];
    if (src.format == kLayoutI420) {
        return libyuv::I420Scale(src.data[0], src.stride[0], src.data[1], src.stride[1], src.data[2], src.stride[2], sw,
                                 sh, writable(dst, 0), dst.stride[0], writable(dst, 1), dst.stride[1], writable(dst, 2),
                                 dst.stride[2], dw, dh, libyuv::kFilterBilinear);
    }
    if (src.format == kLayoutBgr24)
        return scalePacked(src.data[0], src.stride[0], sw, sh, writable(dst, 0), dst.stride[0], dw, dh, scratch);
    return 0;
}

int cropResizeImage(const DetectorImage& src, const DetectorImage& dst, const int32_t rect[4], ScaleScratch* scratch) {
    const int32_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    // The sums are widened so that a large offset plus a size cannot wrap around and seem to fit.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || static_cast<int64_t>(x) + w > src.width[0] ||
        static_cast<int64_t>(y) + h > src.height[0])
        return kCropRefused;
    const int dw = dst.width[0], dh = dst.height[0];
    if (src.format == kLayoutI420) {
        // The chroma origin rounds up; the window is clamped to its plane so an
        // odd crop at the bottom or right edge never reads past the chroma rows.
        const int cx = (x + 1) >> 1, cy = (y + 1) >> 1;
        int cw = i420ChromaExtent(w), ch = i420ChromaExtent(h);
        // For x = 1, w = 5 in a source 6 wide, cx is 1 and cw is 3, but the chroma plane has only
        // 3 columns, so cw becomes 2.
        if (cx + cw > i420ChromaExtent(src.width[0])) cw = i420ChromaExtent(src.width[0]) - cx;
        if (cy + ch > i420ChromaExtent(src.height[0])) ch = i420ChromaExtent(src.height[0]) - cy;
        // A one-pixel crop at the last column can end here although it lies inside the picture: x
        // = 5, w = 1 in a width of 6 gives cx = 3 and leaves no chroma column.
        if (cw <= 0 || ch <= 0) return kCropRefused;
        const ptrdiff_t yOff = static_cast<ptrdiff_t>(y) * src.stride[0] + x;
        const ptrdiff_t uOff = static_cast<ptrdiff_t>(cy) * src.stride[1] + cx;
        const ptrdiff_t vOff = static_cast<ptrdiff_t>(cy) * src.stride[2] + cx;
        // I420Scale derives the chroma size from the luma size; a clamped window
        // is scaled plane by plane instead.
        if (cw == i420ChromaExtent(w) && ch == i420ChromaExtent(h)) {
            return libyuv::I420Scale(src.data[0] + yOff, src.stride[0], src.data[1] + uOff, src.stride[1],
                                     src.data[2] + vOff, src.stride[2], w, h, writable(dst, 0), dst.stride[0],
                                     writable(dst, 1), dst.stride[1], writable(dst, 2), dst.stride[2], dw, dh,
                                     libyuv::kFilterBilinear);
        }
        libyuv::ScalePlane(src.data[0] + yOff, src.stride[0], w, h, writable(dst, 0), dst.stride[0], dw, dh,
                           libyuv::kFilterBilinear);
        // The smaller chroma window is stretched over the full destination chroma plane, so every
        // destination sample is still written.
        libyuv::ScalePlane(src.data[1] + uOff, src.stride[1], cw, ch, writable(dst, 1), dst.stride[1],
                           i420ChromaExtent(dw), i420ChromaExtent(dh), libyuv::kFilterBilinear);
        libyuv::ScalePlane(src.data[2] + vOff, src.stride[2], cw, ch, writable(dst, 2), dst.stride[2],
                           i420ChromaExtent(dw), i420ChromaExtent(dh), libyuv::kFilterBilinear);
        return 0;
    }
    if (src.format == kLayoutBgr24) {
        // The source stride stays that of the whole picture, which makes each row step skip the
        // pixels outside the crop.
        const uint8_t* origin = src.data[0] + static_cast<ptrdiff_t>(y) * src.stride[0] + kBytesPerPixel * x;
        return scalePacked(origin, src.stride[0], w, h, writable(dst, 0), dst.stride[0], dw, dh, scratch);
    }
    return 0;
}

// No scaling happens here: the source size drives the conversion and the destination's own size is
// not consulted, so its buffer must hold the whole source. Neither format is checked; the source
// must be planar.
int convertImage(const DetectorImage& src, const DetectorImage& dst) {
    return libyuv::I420ToRGB24(src.data[0], src.stride[0], src.data[1], src.stride[1], src.data[2], src.stride[2],
                               writable(dst, 0), dst.stride[0], src.width[0], src.height[0]);
}

}  // namespace qel::face
