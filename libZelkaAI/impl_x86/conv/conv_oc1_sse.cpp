// Single-output-channel SSE kernels: multiply, then add.

#define ZAI_CONV_TARGET
#include "impl_x86/conv/conv_oc1_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernelOc1Sse(const ConvArgs& a) { return convOc1<ConvSse>(a); }
bool convKernel3x1Oc1Sse(const ConvArgs& a) { return convOneChannel<ConvSse, true>(a); }
bool convKernel1x3Oc1Sse(const ConvArgs& a) { return convOneChannel<ConvSse, false>(a); }

}  // namespace x86
}  // namespace ZAI_NS
