#include <immintrin.h>

#define ZAI_SLICE_TARGET

namespace ZAI_NS {
namespace x86 {
namespace {
struct SseVec {
    static constexpr int W = 4;
    static inline __m128 load(const float* p) { return _mm_loadu_ps(p); }
    static inline void store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/slice/slice_vector_impl.h"

namespace ZAI_NS {
namespace x86 {
bool sliceKernelSse(const SliceArgs& a) { return sliceVector<SseVec>(a); }
}  // namespace x86
}  // namespace ZAI_NS
