#include <immintrin.h>

#define ZAI_RESIZE_TARGET

namespace ZAI_NS {
namespace x86 {
namespace {
struct SseVec {
    static constexpr int W = 4;
    static inline __m128 load(const float* p) { return _mm_loadu_ps(p); }
    static inline void store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
    // bottom x frac + top x (1 - frac), rounded separately.
    static inline __m128 blend(__m128 top, __m128 bottom, float frac) {
        return _mm_add_ps(_mm_mul_ps(bottom, _mm_set1_ps(frac)), _mm_mul_ps(top, _mm_set1_ps(1.0f - frac)));
    }
    static inline float blend1(float top, float bottom, float frac) { return bottom * frac + top * (1.0f - frac); }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/resize/resize_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool resizeNearestSse(const ResizeArgs& a, bool round) { return resizeNearest<SseVec>(a, round); }
bool resizeBilinearSse(const ResizeArgs& a, int32_t mode) { return resizeBilinear<SseVec>(a, mode); }

}  // namespace x86
}  // namespace ZAI_NS
