// AVX2+FMA depthwise kernels, channel blocks of 8 and 16: one fused
// multiply-add per tap.

#define ZAI_DEPTHWISE_TARGET ZAI_TARGET_AVX2_FMA
#include "impl_x86/depthwise/depthwise_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

// The last template argument selects the 3x3 tile, which takes the kernel width as 3 and the
// stride as 1 without checking them, so the geometry must be settled before the call.
ZAI_DEPTHWISE_TARGET bool depthwiseKernel3x3s1C8Avx2(const DepthwiseArgs& a) { return run<DepthwiseAvx2, 1, true>(a); }
ZAI_DEPTHWISE_TARGET bool depthwiseKernel3x3s1C16Avx2(const DepthwiseArgs& a) { return run<DepthwiseAvx2, 2, true>(a); }
// General forms read kernel size and stride from the arguments, but clip windows at dilation 1;
// dilated layers belong to the scalar dilated kernel.
ZAI_DEPTHWISE_TARGET bool depthwiseKernelGeneralC8Avx2(const DepthwiseArgs& a) {
  return run<DepthwiseAvx2, 1, false>(a);
}
ZAI_DEPTHWISE_TARGET bool depthwiseKernelGeneralC16Avx2(const DepthwiseArgs& a) {
  return run<DepthwiseAvx2, 2, false>(a);
}

// Bias and activation come from the parameters, not from a.bias and a.act, so a caller can run a
// range of pixels without either.
ZAI_DEPTHWISE_TARGET void depthwiseColumnsC8Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                                 const float* bias, const FusedActivation* act, float* scratch) {
  columnsEntry<DepthwiseAvx2, 1>(a, x, xEnd, oy, bias, act, scratch);
}
ZAI_DEPTHWISE_TARGET void depthwiseColumnsC16Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                                  const float* bias, const FusedActivation* act, float* scratch) {
  columnsEntry<DepthwiseAvx2, 2>(a, x, xEnd, oy, bias, act, scratch);
}

}  // namespace x86
}  // namespace ZAI_NS
