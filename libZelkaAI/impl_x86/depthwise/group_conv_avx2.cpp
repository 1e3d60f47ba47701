// AVX2+FMA grouped convolution kernels: output-channel blocks of 8 and 16,
// and 8-lane input-channel vectors. One fused multiply-add per step.

#define ZAI_DEPTHWISE_TARGET ZAI_TARGET_AVX2_FMA
#include "impl_x86/depthwise/group_conv_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

// Selected when the outputs per group divide by 8 but not by 16; groupConvKernelOc16Avx2 takes the
// multiples of 16.
ZAI_DEPTHWISE_TARGET bool groupConvKernelOc8Avx2(const DepthwiseArgs& a) { return runOc<DepthwiseAvx2, 1>(a); }
ZAI_DEPTHWISE_TARGET bool groupConvKernelOc16Avx2(const DepthwiseArgs& a) { return runOc<DepthwiseAvx2, 2>(a); }
// Selected for even output counts per group that 4 does not divide, with inputs per group a
// multiple of 8. It reads plain (k, ky, kx, c) weights, not output-channel blocks, so the two
// kinds cannot share packed weights.
ZAI_DEPTHWISE_TARGET bool groupConvKernelIc8Avx2(const DepthwiseArgs& a) { return runIc<DepthwiseAvx2>(a); }

// Handles part of row oy, with x passed by reference so the caller can continue from it. Unlike
// the depthwise column routines, it takes no scratch block.
ZAI_DEPTHWISE_TARGET void groupConvColumnsOc8Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                                  const float* bias, const FusedActivation* act) {
  ocRoutine<DepthwiseAvx2, 1>(a, x, xEnd, oy, bias, act);
}
ZAI_DEPTHWISE_TARGET void groupConvColumnsOc16Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                                   const float* bias, const FusedActivation* act) {
  ocRoutine<DepthwiseAvx2, 2>(a, x, xEnd, oy, bias, act);
}
// The weights must be in the same plain order as for groupConvKernelIc8Avx2.
ZAI_DEPTHWISE_TARGET void groupConvColumnsIc8Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                                  const float* bias, const FusedActivation* act) {
  icRoutine<DepthwiseAvx2>(a, x, xEnd, oy, bias, act);
}

}  // namespace x86
}  // namespace ZAI_NS
