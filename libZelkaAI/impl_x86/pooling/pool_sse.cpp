/*
 * Exposes the pooling templates as plain functions for SseVec, with one register for the 4-channel
 * block and two for the 8-channel one. ZAI_POOL_TARGET is defined empty ahead of the include, so
 * the template bodies are compiled for the build's default instruction set. Each function only
 * forwards its arguments and returns the template's result.
 */
#include "impl_x86/common/vector_traits.h"

#define ZAI_POOL_TARGET

#include "impl_x86/pooling/pool_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool poolMaxSse4(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<SseVec, 1, false>(g, in, out);
}
bool poolMaxSse8(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<SseVec, 2, false>(g, in, out);
}
bool poolAvgSse4(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<SseVec, 1, true>(g, in, out);
}
bool poolAvgSse8(const PoolGeometry& g, const float* in, float* out) {
    return poolGeneral<SseVec, 2, true>(g, in, out);
}
bool poolGlobalAvgSse4(const PoolGeometry& g, const float* in, float* out) {
    return poolGlobalAvg<SseVec, 1>(g, in, out);
}
bool poolGlobalAvgSse8(const PoolGeometry& g, const float* in, float* out) {
    return poolGlobalAvg<SseVec, 2>(g, in, out);
}
bool poolMax3x3s2Sse4(const PoolGeometry& g, const float* in, float* out) {
    return poolMax3x3s2<SseVec, 1>(g, in, out);
}
bool poolMax3x3s2Sse8(const PoolGeometry& g, const float* in, float* out) {
    return poolMax3x3s2<SseVec, 2>(g, in, out);
}

}  // namespace x86
}  // namespace ZAI_NS
