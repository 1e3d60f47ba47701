/*
 * Builds the shared binary kernel body for AVX2 with FMA, so running it needs a processor with
 * both. The target macro must be defined before binary_vector_impl.h is included, because the
 * templates there expand it. The vector type adds the fused activation step, which the shared body
 * calls as V::fused.
 */
#include "impl_x86/common/vector_traits.h"

#define ZAI_BINARY_TARGET ZAI_TARGET_AVX2_FMA

#include "impl_x86/binary/binary_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {
struct BinaryAvx2 : Avx2FmaVec {
    // The store helpers' formulas; LeakyRelu as one fused multiply-add.
    ZAI_BINARY_TARGET static inline T fused(const FusedActivation& act, T v) {
        const T zero = _mm256_setzero_ps();
        switch (act.kind) {
            case 1:
                return _mm256_max_ps(v, zero);
            case 2:
                return _mm256_min_ps(_mm256_max_ps(v, zero), _mm256_set1_ps(act.boundedReluMax));
            case 6:
                return _mm256_fmadd_ps(_mm256_set1_ps(act.leakySlope), _mm256_min_ps(v, zero), _mm256_max_ps(v, zero));
            default:
                return v;
        }
    }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/binary/binary_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

ZAI_BINARY_TARGET bool binaryKernelSameShapeAvx2(const BinaryArgs& x) {
    // Four registers of eight lanes make blocks of 32 floats; up to 31 leftover elements are
    // computed as scalars.
    return binaryVector<BinaryAvx2, 4, Pattern::SameShape>(x);
}
ZAI_BINARY_TARGET bool binaryKernelPixelBroadcastAvx2(const BinaryArgs& x) {
    return binaryVector<BinaryAvx2, 1, Pattern::Pixel>(x);
}
ZAI_BINARY_TARGET bool binaryKernelChannelBroadcastAvx2(const BinaryArgs& x) {
    return binaryVector<BinaryAvx2, 1, Pattern::Channel>(x);
}

}  // namespace x86
}  // namespace ZAI_NS
