// SSE depthwise kernels, channel blocks of 4, 8 and 12. Multiply and add are
// separate operations (two roundings per tap).

#define ZAI_DEPTHWISE_TARGET
#include "impl_x86/depthwise/depthwise_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

// The second template argument counts 4-float vectors per block, so 1, 2 and 3 give blocks of 4, 8
// and 12 channels. These three assume a 3-wide kernel at stride 1.
bool depthwiseKernel3x3s1C4Sse(const DepthwiseArgs& a) { return run<DepthwiseSse, 1, true>(a); }
bool depthwiseKernel3x3s1C8Sse(const DepthwiseArgs& a) { return run<DepthwiseSse, 2, true>(a); }
// Four pixels of three vectors keep twelve accumulators in use per tile.
bool depthwiseKernel3x3s1C12Sse(const DepthwiseArgs& a) { return run<DepthwiseSse, 3, true>(a); }
// Kernel size and stride are read at run time here; dilation is still taken as 1.
bool depthwiseKernelGeneralC4Sse(const DepthwiseArgs& a) { return run<DepthwiseSse, 1, false>(a); }
bool depthwiseKernelGeneralC8Sse(const DepthwiseArgs& a) { return run<DepthwiseSse, 2, false>(a); }
bool depthwiseKernelGeneralC12Sse(const DepthwiseArgs& a) { return run<DepthwiseSse, 3, false>(a); }

// A non-null scratch must hold 4 floats here, 8 and 12 in the two below. It is written only when
// outC is smaller than the block.
void depthwiseColumnsC4Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           const FusedActivation* act, float* scratch) {
  columnsEntry<DepthwiseSse, 1>(a, x, xEnd, oy, bias, act, scratch);
}
void depthwiseColumnsC8Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           const FusedActivation* act, float* scratch) {
  columnsEntry<DepthwiseSse, 2>(a, x, xEnd, oy, bias, act, scratch);
}
void depthwiseColumnsC12Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act, float* scratch) {
  columnsEntry<DepthwiseSse, 3>(a, x, xEnd, oy, bias, act, scratch);
}

}  // namespace x86
}  // namespace ZAI_NS
