/*
 * Applies a fused activation in place to blocks of eight or sixteen floats. Each entry point
 * broadcasts the bound and slope once, then calls one eight-lane helper for every eight floats, so
 * the variants differ only in how many calls they make. There is no partial store: every pointer
 * must have its full 8 or 16 floats readable and writable.
 */
#include "impl_x86/activation/fused_store.h"

#include <immintrin.h>

#include <initializer_list>

#include "impl_x86/common/vector_traits.h"

namespace ZAI_NS {
namespace {

// Bound and slope arrive already broadcast, so callers with several blocks do not repeat that
// work.
ZAI_TARGET_AVX2_FMA inline void apply8(int32_t kind, __m256 bound, __m256 slope, float* p) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 v = _mm256_loadu_ps(p);
    switch (kind) {
        case 1:
            _mm256_storeu_ps(p, _mm256_max_ps(v, zero));
            break;
        case 2:
            _mm256_storeu_ps(p, _mm256_min_ps(_mm256_max_ps(v, zero), bound));
            break;
        case 6:
            // With slope 0.25, v = -3 gives 0.25 * -3 + 0 = -0.75 and v = 3 gives 0 + 3 = 3; the
            // product is not rounded before the add.
            _mm256_storeu_ps(p, _mm256_fmadd_ps(slope, _mm256_min_ps(v, zero), _mm256_max_ps(v, zero)));
            break;
        default:
            break;
    }
}

}  // namespace

ZAI_TARGET_AVX2_FMA void applyFusedActivation8(const FusedActivation& act, float* block) {
    const __m256 bound = _mm256_set1_ps(act.boundedReluMax), slope = _mm256_set1_ps(act.leakySlope);
    apply8(act.kind, bound, slope, block);
}

ZAI_TARGET_AVX2_FMA void applyFusedActivation8x4(const FusedActivation& act, float* b0, float* b1, float* b2,
                                                 float* b3) {
    const __m256 bound = _mm256_set1_ps(act.boundedReluMax), slope = _mm256_set1_ps(act.leakySlope);
    for (float* b : {b0, b1, b2, b3}) apply8(act.kind, bound, slope, b);
}

ZAI_TARGET_AVX2_FMA void applyFusedActivation16(const FusedActivation& act, float* block) {
    const __m256 bound = _mm256_set1_ps(act.boundedReluMax), slope = _mm256_set1_ps(act.leakySlope);
    apply8(act.kind, bound, slope, block);
    apply8(act.kind, bound, slope, block + 8);
}

ZAI_TARGET_AVX2_FMA void applyFusedActivation16x4(const FusedActivation& act, float* b0, float* b1, float* b2,
                                                  float* b3) {
    const __m256 bound = _mm256_set1_ps(act.boundedReluMax), slope = _mm256_set1_ps(act.leakySlope);
    for (float* b : {b0, b1, b2, b3}) {
        apply8(act.kind, bound, slope, b);
        apply8(act.kind, bound, slope, b + 8);
    }
}

}  // namespace ZAI_NS
