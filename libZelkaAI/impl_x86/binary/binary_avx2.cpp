#include <immintrin.h>

#define ZAI_BINARY_TARGET __attribute__((target("avx2,fma")))

#include "impl_x86/binary/binary_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {
struct Avx2Vec {
    using T = __m256;
    static constexpr int W = 8;
    ZAI_BINARY_TARGET static inline T set1(float x) { return _mm256_set1_ps(x); }
    ZAI_BINARY_TARGET static inline T load(const float* p) { return _mm256_loadu_ps(p); }
    ZAI_BINARY_TARGET static inline void store(float* p, T v) { _mm256_storeu_ps(p, v); }
    ZAI_BINARY_TARGET static inline T add(T a, T b) { return _mm256_add_ps(a, b); }
    ZAI_BINARY_TARGET static inline T sub(T a, T b) { return _mm256_sub_ps(a, b); }
    ZAI_BINARY_TARGET static inline T mul(T a, T b) { return _mm256_mul_ps(a, b); }
    ZAI_BINARY_TARGET static inline T rcp(T a) { return _mm256_rcp_ps(a); }
    ZAI_BINARY_TARGET static inline T max(T a, T b) { return _mm256_max_ps(a, b); }
    // The store helpers' formulas; LeakyRelu as one fused multiply-add.
    ZAI_BINARY_TARGET static inline T fused(const FusedActivation& act, T v) {
        const T zero = _mm256_setzero_ps();
        switch (act.kind) {
        case 1: return _mm256_max_ps(v, zero);
        case 2: return _mm256_min_ps(_mm256_max_ps(v, zero), _mm256_set1_ps(act.boundedReluMax));
        case 6: return _mm256_fmadd_ps(_mm256_set1_ps(act.leakySlope), _mm256_min_ps(v, zero), _mm256_max_ps(v, zero));
        default: return v;
        }
    }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/binary/binary_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

ZAI_BINARY_TARGET bool binaryKernelSameShapeAvx2(const BinaryArgs& x) { return binaryVector<Avx2Vec, 4, Pattern::SameShape>(x); }
ZAI_BINARY_TARGET bool binaryKernelPixelBroadcastAvx2(const BinaryArgs& x) { return binaryVector<Avx2Vec, 1, Pattern::Pixel>(x); }
ZAI_BINARY_TARGET bool binaryKernelChannelBroadcastAvx2(const BinaryArgs& x) { return binaryVector<Avx2Vec, 1, Pattern::Channel>(x); }

}  // namespace x86
}  // namespace ZAI_NS
