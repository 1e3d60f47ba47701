#include <immintrin.h>

#include <cmath>

#define ZAI_RESIZE_TARGET __attribute__((target("avx2,fma")))

namespace ZAI_NS {
namespace x86 {
namespace {
struct AvxVec {
    static constexpr int W = 8;
    ZAI_RESIZE_TARGET static inline __m256 load(const float* p) { return _mm256_loadu_ps(p); }
    ZAI_RESIZE_TARGET static inline void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
    // frac x bottom + ((1 - frac) x top) as one fused multiply-add.
    ZAI_RESIZE_TARGET static inline __m256 blend(__m256 top, __m256 bottom, float frac) {
        return _mm256_fmadd_ps(_mm256_set1_ps(frac), bottom, _mm256_mul_ps(_mm256_set1_ps(1.0f - frac), top));
    }
    static inline float blend1(float top, float bottom, float frac) { return fmaf(frac, bottom, (1.0f - frac) * top); }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/resize/resize_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

ZAI_RESIZE_TARGET bool resizeNearestAvx(const ResizeArgs& a, bool round) { return resizeNearest<AvxVec>(a, round); }
ZAI_RESIZE_TARGET bool resizeBilinearAvx(const ResizeArgs& a, int32_t mode) { return resizeBilinear<AvxVec>(a, mode); }

}  // namespace x86
}  // namespace ZAI_NS
