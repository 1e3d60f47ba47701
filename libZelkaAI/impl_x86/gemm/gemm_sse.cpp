/*
 * Multiplies a row-major matrix by a vector with 4-lane SSE registers, optionally adding c, either
 * as one dot product per row or by accumulating 16 outputs per pass over x. Products and sums are
 * separate operations, so results can differ in the last bits from a fused multiply-add.
 */
#include "core/build_config.h"

// Gemm exists in the second build only.
#if ZAI_BUILD == 2

#include <immintrin.h>

#include "impl_x86/gemm/gemm_kernels.h"

namespace ZAI_NS {
namespace x86 {

void gemvKernelRowsSse(const float* matrix, const float* x, const float* c, float* out, int32_t R, int32_t K) {
    const int32_t kb = K / 8 * 8;
    for (int32_t i = 0; i < R; ++i) {
        const float* m = matrix + static_cast<int64_t>(i) * K;
        // lo and hi act as lanes 0..3 and 4..7 of one 8-lane accumulator, so the final
        // lane-by-lane sum runs in the same order as in the AVX2 kernel.
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int32_t k = 0; k < kb; k += 8) {
            lo = _mm_add_ps(lo, _mm_mul_ps(_mm_loadu_ps(m + k), _mm_loadu_ps(x + k)));
            hi = _mm_add_ps(hi, _mm_mul_ps(_mm_loadu_ps(m + k + 4), _mm_loadu_ps(x + k + 4)));
        }
        float s = c ? c[i] : 0.0f;
        for (int32_t k = kb; k < K; ++k) s += m[k] * x[k];
        float l[8];
        _mm_storeu_ps(l, lo);
        _mm_storeu_ps(l + 4, hi);
        float r = l[0] + s;
        for (int j = 1; j < 8; ++j) r += l[j];
        out[i] = r;
    }
}

void gemvKernelColsSse(const float* matrix, const float* x, const float* c, float* out, int32_t N, int32_t K) {
    const int32_t nb = N / 16 * 16;
    // Each pass keeps 16 outputs in four registers across the whole k loop, so out is written once
    // per block and c is read only at the start.
    for (int32_t j = 0; j < nb; j += 16) {
        __m128 acc[4];
        for (int q = 0; q < 4; ++q) acc[q] = c ? _mm_loadu_ps(c + j + 4 * q) : _mm_setzero_ps();
        for (int32_t k = 0; k < K; ++k) {
            const __m128 xv = _mm_set1_ps(x[k]);
            const float* row = matrix + static_cast<int64_t>(k) * N + j;
            for (int q = 0; q < 4; ++q) acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(xv, _mm_loadu_ps(row + 4 * q)));
        }
        for (int q = 0; q < 4; ++q) _mm_storeu_ps(out + j + 4 * q, acc[q]);
    }
    for (int32_t j = nb; j < N; ++j) {
        float s = c ? c[j] : 0.0f;
        for (int32_t k = 0; k < K; ++k) s += matrix[static_cast<int64_t>(k) * N + j] * x[k];
        out[j] = s;
    }
}

}  // namespace x86
}  // namespace ZAI_NS

#endif
