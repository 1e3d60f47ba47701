// Body of the resize kernels, included by resize_sse.cpp and resize_avx.cpp
// with ZAI_RESIZE_TARGET and the vector type V (copy and vertical blend)
// defined. The horizontal pass is the same 4-lane routine in both.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "impl_x86/resize/resize_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// Copies V::W floats at a time and the rest singly, so neither a load nor a store goes beyond c
// channels.
template <class V>
ZAI_RESIZE_TARGET inline void copyPixel(const float* src, float* dst, int32_t c) {
    int32_t i = 0;
    for (; i + V::W <= c; i += V::W) V::store(dst + i, V::load(src + i));
    for (; i < c; ++i) dst[i] = src[i];
}

// Works out the source column of each output x once, then copies pixels row by row. Neighbouring
// output rows that map to the same source row are duplicated from the row just written.
template <class V>
ZAI_RESIZE_TARGET bool resizeNearest(const ResizeArgs& a, bool round) {
    const int32_t C = a.channels;
    std::vector<int32_t> column(static_cast<size_t>(std::max(a.outW, 0)));
    for (int32_t x = 0; x < a.outW; ++x) {
        const float s = static_cast<float>(x) * a.widthStep;
        // The cap matters when rounding up: with inW = 4 and a step of 0.5, x = 7 gives 3.5, which
        // roundf turns into 4 and min brings back to 3.
        column[x] = std::min(a.inW - 1, static_cast<int32_t>(round ? roundf(s) : floorf(s)));
    }
    const int64_t rowLen = static_cast<int64_t>(a.outW) * C;
    // No valid source row is -1, so the first output row is always built and the memcpy has a
    // finished row before it.
    int32_t previous = -1;
    for (int32_t y = 0; y < a.outH; ++y) {
        const float s = static_cast<float>(y) * a.heightStep;
        const int32_t r = std::min(a.inH - 1, static_cast<int32_t>(round ? roundf(s) : floorf(s)));
        float* o = a.out + y * rowLen;
        if (r == previous) {
            std::memcpy(o, o - rowLen, static_cast<size_t>(rowLen) * sizeof(float));
            continue;
        }
        previous = r;
        const float* src = a.in + static_cast<int64_t>(r) * a.inW * C;
        for (int32_t x = 0; x < a.outW; ++x) copyPixel<V>(src + static_cast<int64_t>(column[x]) * C, o + x * C, C);
    }
    return true;
}

// One interpolation point: low is weighted by 1 - frac and high by frac.
struct Tap {
    int32_t low, high;
    float frac;
};

inline Tap tapOf(int32_t i, float step, int32_t mode, int32_t extent) {
    const float s = mode == 2 ? (static_cast<float>(i) + 0.5f) * step - 0.5f : static_cast<float>(i) * step;
    const int32_t i0 = static_cast<int32_t>(floorf(s));
    Tap t;
    // Taken before the indices are clamped. In mode 2 with step 0.5, i = 0 gives s = -0.25, i0 =
    // -1 and frac = 0.75; low and high both become 0, so the blend returns the edge value.
    t.frac = s - static_cast<float>(i0);
    t.low = std::max(i0, 0);
    t.high = std::max(std::min(extent - 1, i0 + 1), 0);
    return t;
}

// Resamples one input row to the output width, writing cols.size() * C floats. It runs before the
// vertical blend, so each cached row can serve several output rows.
void horizontalPass(const float* row, const std::vector<Tap>& cols, int32_t C, float* buffer) {
    for (size_t x = 0; x < cols.size(); ++x) {
        const Tap& t = cols[x];
        const float* lo = row + static_cast<int64_t>(t.low) * C;
        const float* hi = row + static_cast<int64_t>(t.high) * C;
        float* o = buffer + x * C;
        const __m128 wl = _mm_set1_ps(1.0f - t.frac), wh = _mm_set1_ps(t.frac);
        int32_t c = 0;
        for (; c + 4 <= C; c += 4)
            _mm_storeu_ps(o + c,
                          _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(lo + c), wl), _mm_mul_ps(_mm_loadu_ps(hi + c), wh)));
        for (; c < C; ++c) o[c] = lo[c] * (1.0f - t.frac) + hi[c] * t.frac;
    }
}

template <class V>
ZAI_RESIZE_TARGET bool resizeBilinear(const ResizeArgs& a, int32_t mode) {
    // Also keeps a negative outW from turning into a huge size_t in the allocations below.
    if (a.outH < 1 || a.outW < 1) return true;
    const int32_t C = a.channels;
    std::vector<Tap> cols(static_cast<size_t>(a.outW));
    for (int32_t x = 0; x < a.outW; ++x) cols[x] = tapOf(x, a.widthStep, mode, a.inW);
    const size_t rowLen = static_cast<size_t>(a.outW) * C;
    std::vector<float> block(2 * rowLen);
    float* top = block.data();
    float* bottom = block.data() + rowLen;
    int32_t cachedTop = -1, cachedBottom = -1;
    const int64_t inRow = static_cast<int64_t>(a.inW) * C;
    for (int32_t y = 0; y < a.outH; ++y) {
        const Tap t = tapOf(y, a.heightStep, mode, a.inH);
        if (t.low != cachedTop) {
            if (t.low == cachedBottom) {
                // The buffers trade places, so the labels must follow: bottom now holds the old
                // top row. Going from rows 0 and 1 to rows 1 and 2, row 1 is reused, cachedBottom
                // becomes 0, and only row 2 is resampled.
                std::swap(top, bottom);
                cachedBottom = cachedTop;
            } else {
                horizontalPass(a.in + t.low * inRow, cols, C, top);
            }
        }
        if (t.high != cachedBottom) horizontalPass(a.in + t.high * inRow, cols, C, bottom);
        float* o = a.out + static_cast<int64_t>(y) * rowLen;
        size_t i = 0;
        for (; i + V::W <= rowLen; i += V::W) V::store(o + i, V::blend(V::load(top + i), V::load(bottom + i), t.frac));
        // blend1 does the same arithmetic as blend, so the floats left at the end of the row are
        // rounded like the vector lanes.
        for (; i < rowLen; ++i) o[i] = V::blend1(top[i], bottom[i], t.frac);
        cachedTop = t.low;
        cachedBottom = t.high;
    }
    return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
