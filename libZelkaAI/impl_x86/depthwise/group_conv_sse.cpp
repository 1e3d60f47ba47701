// SSE grouped convolution kernels: output-channel blocks of 4 and 8, and
// 4-lane input-channel vectors for groups whose output count is not a
// multiple of 4. Multiply, then add.

#define ZAI_DEPTHWISE_TARGET
#include "impl_x86/depthwise/group_conv_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool groupConvKernelOc4Sse(const DepthwiseArgs& a) { return runOc<DepthwiseSse, 1>(a); }
bool groupConvKernelOc8Sse(const DepthwiseArgs& a) { return runOc<DepthwiseSse, 2>(a); }
bool groupConvKernelIc4Sse(const DepthwiseArgs& a) { return runIc<DepthwiseSse>(a); }

void groupConvColumnsOc4Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act) {
  ocRoutine<DepthwiseSse, 1>(a, x, xEnd, oy, bias, act);
}
void groupConvColumnsOc8Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act) {
  ocRoutine<DepthwiseSse, 2>(a, x, xEnd, oy, bias, act);
}
void groupConvColumnsIc4Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act) {
  icRoutine<DepthwiseSse>(a, x, xEnd, oy, bias, act);
}

}  // namespace x86
}  // namespace ZAI_NS
