#include "impl_x86/common/vector_traits.h"

#include <cmath>

#define ZAI_RESIZE_TARGET ZAI_TARGET_AVX2_FMA

namespace ZAI_NS {
namespace x86 {
namespace {
struct ResizeAvx2 : Avx2FmaVec {
    // frac x bottom + ((1 - frac) x top) as one fused multiply-add.
    ZAI_RESIZE_TARGET static inline T blend(T top, T bottom, float frac) {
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

ZAI_RESIZE_TARGET bool resizeNearestAvx(const ResizeArgs& a, bool round) { return resizeNearest<ResizeAvx2>(a, round); }
ZAI_RESIZE_TARGET bool resizeBilinearAvx(const ResizeArgs& a, int32_t mode) {
    return resizeBilinear<ResizeAvx2>(a, mode);
}

}  // namespace x86
}  // namespace ZAI_NS
