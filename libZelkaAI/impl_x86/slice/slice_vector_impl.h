// Body of the slice kernels, included by slice_sse.cpp and slice_avx.cpp.

#include "impl_x86/slice/slice_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <class V>
ZAI_SLICE_TARGET inline void copyChannels(const float* src, float* dst, int32_t c) {
    int32_t i = 0;
    for (; i + V::W <= c; i += V::W) V::store(dst + i, V::load(src + i));
    // Scalar tail, so nothing past c is read or written: with W = 8 and c = 11, one vector and
    // three single floats.
    for (; i < c; ++i) dst[i] = src[i];
}

template <class V>
ZAI_SLICE_TARGET bool sliceVector(const SliceArgs& a) {
    const int32_t C = a.outC;
    // With the plane kept whole and channels consecutive, each pixel is one contiguous run of C
    // floats beginning at startC.
    if (a.stepC == 1 && a.outH == a.inH && a.outW == a.inW) {
        const int64_t pixels = static_cast<int64_t>(a.outH) * a.outW;
        const float* src = a.in + a.startC;
        int64_t p = 0;
        if (C % V::W == 0)
            for (; p + 4 <= pixels; p += 4)
                for (int j = 0; j < 4; ++j) copyChannels<V>(src + (p + j) * a.inC, a.out + (p + j) * C, C);
        for (; p < pixels; ++p) copyChannels<V>(src + p * a.inC, a.out + p * C, C);
        return true;
    }
    float* o = a.out;
    for (int32_t oy = 0; oy < a.outH; ++oy) {
        // Widened before multiplying, so large offsets do not overflow 32 bits. With startH = 1
        // and stepH = 2, output rows 0, 1, 2 read input rows 1, 3, 5. Nothing here checks them
        // against inH.
        const int64_t sy = a.startH + static_cast<int64_t>(oy) * a.stepH;
        for (int32_t ox = 0; ox < a.outW; ++ox, o += C) {
            const int64_t sx = a.startW + static_cast<int64_t>(ox) * a.stepW;
            const float* s = a.in + (sy * a.inW + sx) * a.inC + a.startC;
            for (int32_t c = 0; c < C; ++c) o[c] = s[static_cast<int64_t>(c) * a.stepC];
        }
    }
    return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
