#include <immintrin.h>

#define ZAI_POOL_TARGET __attribute__((target("avx")))

namespace ZAI_NS {
namespace x86 {
namespace {
struct AvxVec {
    using T = __m256;
    static constexpr int W = 8;
    ZAI_POOL_TARGET static inline T set1(float x) { return _mm256_set1_ps(x); }
    ZAI_POOL_TARGET static inline T load(const float* p) { return _mm256_loadu_ps(p); }
    ZAI_POOL_TARGET static inline void store(float* p, T v) { _mm256_storeu_ps(p, v); }
    ZAI_POOL_TARGET static inline T max(T a, T b) { return _mm256_max_ps(a, b); }
    ZAI_POOL_TARGET static inline T add(T a, T b) { return _mm256_add_ps(a, b); }
    ZAI_POOL_TARGET static inline T mul(T a, T b) { return _mm256_mul_ps(a, b); }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/pooling/pool_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

ZAI_POOL_TARGET bool poolMaxAvx8(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<AvxVec, 1, false>(g, in, out); }
ZAI_POOL_TARGET bool poolMaxAvx16(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<AvxVec, 2, false>(g, in, out); }
ZAI_POOL_TARGET bool poolAvgAvx8(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<AvxVec, 1, true>(g, in, out); }
ZAI_POOL_TARGET bool poolAvgAvx16(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<AvxVec, 2, true>(g, in, out); }
ZAI_POOL_TARGET bool poolGlobalAvgAvx8(const PoolGeometry& g, const float* in, float* out) { return poolGlobalAvg<AvxVec, 1>(g, in, out); }
ZAI_POOL_TARGET bool poolGlobalAvgAvx16(const PoolGeometry& g, const float* in, float* out) { return poolGlobalAvg<AvxVec, 2>(g, in, out); }
ZAI_POOL_TARGET bool poolMax3x3s2Avx8(const PoolGeometry& g, const float* in, float* out) { return poolMax3x3s2<AvxVec, 1>(g, in, out); }
ZAI_POOL_TARGET bool poolMax3x3s2Avx16(const PoolGeometry& g, const float* in, float* out) { return poolMax3x3s2<AvxVec, 2>(g, in, out); }

}  // namespace x86
}  // namespace ZAI_NS
