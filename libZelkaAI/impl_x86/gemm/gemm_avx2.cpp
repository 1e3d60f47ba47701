/*
 * Multiplies a row-major matrix by a vector with 8-lane fused multiply-adds, optionally adding c.
 * The first kernel reduces each matrix row to a dot product; the second broadcasts one x[k] at a
 * time and builds 16 outputs together, so it reads the matrix along its rows instead of down its
 * columns. Both finish what does not fill a vector step with scalar code.
 */
#include "core/build_config.h"

// Gemm exists in the second build only.
#if ZAI_BUILD == 2

#include <immintrin.h>

#include "impl_x86/common/vector_traits.h"
#include "impl_x86/gemm/gemm_kernels.h"

#define ZAI_AVX2 ZAI_TARGET_AVX2_FMA

namespace ZAI_NS {
namespace x86 {

ZAI_AVX2 void gemvKernelRowsAvx2(const float* matrix, const float* x, const float* c, float* out, int32_t R,
                                 int32_t K) {
    const int32_t kb = K / 8 * 8;
    for (int32_t i = 0; i < R; ++i) {
        const float* m = matrix + static_cast<int64_t>(i) * K;
        __m256 acc = _mm256_setzero_ps();
        for (int32_t k = 0; k < kb; k += 8) acc = _mm256_fmadd_ps(_mm256_loadu_ps(m + k), _mm256_loadu_ps(x + k), acc);
        // With K = 19, kb is 16 and the last three products are added to the bias in s. s then
        // joins lane 0 before lanes 1 to 7 follow, and that order fixes the rounding.
        float s = c ? c[i] : 0.0f;
        for (int32_t k = kb; k < K; ++k) s += m[k] * x[k];
        float l[8];
        _mm256_storeu_ps(l, acc);
        float r = l[0] + s;
        for (int j = 1; j < 8; ++j) r += l[j];
        out[i] = r;
    }
}

ZAI_AVX2 void gemvKernelColsAvx2(const float* matrix, const float* x, const float* c, float* out, int32_t N,
                                 int32_t K) {
    const int32_t nb = N / 16 * 16;
    for (int32_t j = 0; j < nb; j += 16) {
        __m256 a0 = c ? _mm256_loadu_ps(c + j) : _mm256_setzero_ps();
        __m256 a1 = c ? _mm256_loadu_ps(c + j + 8) : _mm256_setzero_ps();
        for (int32_t k = 0; k < K; ++k) {
            const __m256 xv = _mm256_set1_ps(x[k]);
            const float* row = matrix + static_cast<int64_t>(k) * N + j;
            a0 = _mm256_fmadd_ps(xv, _mm256_loadu_ps(row), a0);
            a1 = _mm256_fmadd_ps(xv, _mm256_loadu_ps(row + 8), a1);
        }
        _mm256_storeu_ps(out + j, a0);
        _mm256_storeu_ps(out + j + 8, a1);
    }
    // With N = 35, the vector loop covers 0..31 and this one 32..34, stepping N floats per k.
    for (int32_t j = nb; j < N; ++j) {
        float s = c ? c[j] : 0.0f;
        for (int32_t k = 0; k < K; ++k) s += matrix[static_cast<int64_t>(k) * N + j] * x[k];
        out[j] = s;
    }
}

}  // namespace x86
}  // namespace ZAI_NS

#endif
