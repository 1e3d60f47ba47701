#include <immintrin.h>

#define ZAI_CONCAT_TARGET __attribute__((target("avx")))

namespace ZAI_NS {
namespace x86 {
namespace {
struct AvxVec {
    static constexpr int W = 8;
    ZAI_CONCAT_TARGET static inline __m256 load(const float* p) { return _mm256_loadu_ps(p); }
    ZAI_CONCAT_TARGET static inline void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/concat/concat_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

ZAI_CONCAT_TARGET bool concatKernelAvx(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW,
                                       int32_t axis) {
    return concatVector<AvxVec>(inputs, out, outH, outW, axis);
}

}  // namespace x86
}  // namespace ZAI_NS
