#include <immintrin.h>

#define ZAI_SLICE_TARGET __attribute__((target("avx")))

namespace ZAI_NS {
namespace x86 {
namespace {
struct AvxVec {
    static constexpr int W = 8;
    ZAI_SLICE_TARGET static inline __m256 load(const float* p) { return _mm256_loadu_ps(p); }
    ZAI_SLICE_TARGET static inline void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/slice/slice_vector_impl.h"

namespace ZAI_NS {
namespace x86 {
ZAI_SLICE_TARGET bool sliceKernelAvx(const SliceArgs& a) { return sliceVector<AvxVec>(a); }
}  // namespace x86
}  // namespace ZAI_NS
