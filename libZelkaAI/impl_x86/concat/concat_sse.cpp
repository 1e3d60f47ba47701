/*
 * Instantiates the shared concat body with SseVec under an empty target macro, and adds a separate
 * kernel for 8+2+2 channels that takes pixels in pairs and finishes an odd last one with scalar
 * moves.
 */
#include "impl_x86/common/vector_traits.h"

#define ZAI_CONCAT_TARGET

#include "impl_x86/concat/concat_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool concatKernelSse(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW, int32_t axis) {
    return concatVector<SseVec>(inputs, out, outH, outW, axis);
}

// The inputs' c fields are not checked here, so the caller must pass three inputs of exactly these
// widths.
bool concatChannels8x2x2(std::span<const ConcatInput> inputs, float* out, int64_t pixels) {
    const float* a = inputs[0].data;
    const float* b = inputs[1].data;
    const float* c = inputs[2].data;
    int64_t p = 0;
    for (; p + 2 <= pixels; p += 2) {
        // Two pixels: 2x8 of input 0 plus the 2x2 pairs, as 128-bit moves.
        const __m128 b01 = _mm_loadu_ps(b + 2 * p);  // b0 b1 | b2 b3
        const __m128 c01 = _mm_loadu_ps(c + 2 * p);
        float* o = out + 12 * p;
        _mm_storeu_ps(o, _mm_loadu_ps(a + 8 * p));
        _mm_storeu_ps(o + 4, _mm_loadu_ps(a + 8 * p + 4));
        _mm_storeu_ps(o + 8, _mm_movelh_ps(b01, c01));
        _mm_storeu_ps(o + 12, _mm_loadu_ps(a + 8 * p + 8));
        _mm_storeu_ps(o + 16, _mm_loadu_ps(a + 8 * p + 12));
        // movehl puts the high half of its second argument first, so this order gives b2 b3 c2 c3.
        _mm_storeu_ps(o + 20, _mm_movehl_ps(c01, b01));
    }
    for (; p < pixels; ++p) {
        float* o = out + 12 * p;
        for (int i = 0; i < 8; ++i) o[i] = a[8 * p + i];
        o[8] = b[2 * p];
        o[9] = b[2 * p + 1];
        o[10] = c[2 * p];
        o[11] = c[2 * p + 1];
    }
    return true;
}

}  // namespace x86
}  // namespace ZAI_NS
