#include <immintrin.h>

#define ZAI_POOL_TARGET

namespace ZAI_NS {
namespace x86 {
namespace {
struct SseVec {
    using T = __m128;
    static constexpr int W = 4;
    static inline T set1(float x) { return _mm_set1_ps(x); }
    static inline T load(const float* p) { return _mm_loadu_ps(p); }
    static inline void store(float* p, T v) { _mm_storeu_ps(p, v); }
    static inline T max(T a, T b) { return _mm_max_ps(a, b); }
    static inline T add(T a, T b) { return _mm_add_ps(a, b); }
    static inline T mul(T a, T b) { return _mm_mul_ps(a, b); }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/pooling/pool_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool poolMaxSse4(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<SseVec, 1, false>(g, in, out); }
bool poolMaxSse8(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<SseVec, 2, false>(g, in, out); }
bool poolAvgSse4(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<SseVec, 1, true>(g, in, out); }
bool poolAvgSse8(const PoolGeometry& g, const float* in, float* out) { return poolGeneral<SseVec, 2, true>(g, in, out); }
bool poolGlobalAvgSse4(const PoolGeometry& g, const float* in, float* out) { return poolGlobalAvg<SseVec, 1>(g, in, out); }
bool poolGlobalAvgSse8(const PoolGeometry& g, const float* in, float* out) { return poolGlobalAvg<SseVec, 2>(g, in, out); }
bool poolMax3x3s2Sse4(const PoolGeometry& g, const float* in, float* out) { return poolMax3x3s2<SseVec, 1>(g, in, out); }
bool poolMax3x3s2Sse8(const PoolGeometry& g, const float* in, float* out) { return poolMax3x3s2<SseVec, 2>(g, in, out); }

}  // namespace x86
}  // namespace ZAI_NS
