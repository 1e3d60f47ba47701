#include "impl_x86/common/vector_traits.h"

#define ZAI_RESIZE_TARGET

namespace ZAI_NS {
namespace x86 {
namespace {
struct ResizeSse : SseVec {
    // bottom x frac + top x (1 - frac), rounded separately.
    static inline T blend(T top, T bottom, float frac) {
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

bool resizeNearestSse(const ResizeArgs& a, bool round) { return resizeNearest<ResizeSse>(a, round); }
bool resizeBilinearSse(const ResizeArgs& a, int32_t mode) { return resizeBilinear<ResizeSse>(a, mode); }

}  // namespace x86
}  // namespace ZAI_NS
