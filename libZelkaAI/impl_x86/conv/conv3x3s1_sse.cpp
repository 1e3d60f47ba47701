// 3x3 stride-1 pads-1 SSE kernels: a multiply then an add per term.

#define ZAI_CONV_TARGET
#include "impl_x86/conv/conv3x3s1_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernel3x3s1Oc4Sse(const ConvArgs& a) { return conv3x3s1<ConvSse, 1>(a); }
bool convKernel3x3s1Oc8Sse(const ConvArgs& a) { return conv3x3s1<ConvSse, 2>(a); }

}  // namespace x86
}  // namespace ZAI_NS
