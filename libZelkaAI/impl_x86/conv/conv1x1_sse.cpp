// Pointwise SSE kernels, 4, 8 or 12 channels a block: multiply, then add.

#define ZAI_CONV_TARGET
#include "impl_x86/conv/conv1x1_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernel1x1Oc4Sse(const ConvArgs& a) { return conv1x1<ConvSse, 1>(a); }
bool convKernel1x1Oc8Sse(const ConvArgs& a) { return conv1x1<ConvSse, 2>(a); }
bool convKernel1x1Oc12Sse(const ConvArgs& a) { return conv1x1<ConvSse, 3>(a); }

}  // namespace x86
}  // namespace ZAI_NS
