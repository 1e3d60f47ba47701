// Pointwise SSE kernels, 4, 8 or 12 channels a block: multiply, then add.

#define ZAI_CONV_TARGET
#include "impl_x86/conv/conv1x1_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernel1x1Oc4Sse(const ConvArgs& a) { return conv1x1<ConvSse, 1>(a); }
bool convKernel1x1Oc8Sse(const ConvArgs& a) { return conv1x1<ConvSse, 2>(a); }
bool convKernel1x1Oc12Sse(const ConvArgs& a) { return conv1x1<ConvSse, 3>(a); }

bool convKernel1x1Oc4Sse(core::Conv& layer) {
  return runConvKernel(layer, 12, ConvFuse::kApplied, convKernel1x1Oc4Sse);
}
bool convKernel1x1Oc8Sse(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kApplied, convKernel1x1Oc8Sse);
}
bool convKernel1x1Oc12Sse(core::Conv& layer) {
  return runConvKernel(layer, 10, ConvFuse::kApplied, convKernel1x1Oc12Sse);
}

}  // namespace x86
}  // namespace ZAI_NS
