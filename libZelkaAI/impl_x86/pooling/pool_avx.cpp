/*
 * Exposes the pooling templates as plain functions for AvxVec, with R = 1 for the 8-channel block
 * and R = 2 for the 16-channel one. The last template argument of poolGeneral selects averaging
 * over maximum. No pooling logic lives here: each function forwards its arguments and the
 * template's result.
 */
#include "impl_x86/common/vector_traits.h"

// Has to be defined before the include below, because the templates there carry it on their
// declarations.
#define ZAI_POOL_TARGET ZAI_TARGET_AVX

#include "impl_x86/pooling/pool_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

ZAI_POOL_TARGET bool poolMaxAvx8(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<AvxVec, 1, false>(g, in, out);
}
ZAI_POOL_TARGET bool poolMaxAvx16(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<AvxVec, 2, false>(g, in, out);
}
ZAI_POOL_TARGET bool poolAvgAvx8(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<AvxVec, 1, true>(g, in, out);
}
ZAI_POOL_TARGET bool poolAvgAvx16(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<AvxVec, 2, true>(g, in, out);
}
ZAI_POOL_TARGET bool poolGlobalAvgAvx8(const PoolGeometry& g, const float* in, float* out) {
    return poolGlobalAvg<AvxVec, 1>(g, in, out);
}
ZAI_POOL_TARGET bool poolGlobalAvgAvx16(const PoolGeometry& g, const float* in, float* out) {
    return poolGlobalAvg<AvxVec, 2>(g, in, out);
}
ZAI_POOL_TARGET bool poolMax3x3s2Avx8(const PoolGeometry& g, const float* in, float* out) {
    return poolMax3x3s2<AvxVec, 1>(g, in, out);
}
ZAI_POOL_TARGET bool poolMax3x3s2Avx16(const PoolGeometry& g, const float* in, float* out) {
    return poolMax3x3s2<AvxVec, 2>(g, in, out);
}

}  // namespace x86
}  // namespace ZAI_NS
