// First-layer SSE kernels, 4, 8 or 12 channels a tile: multiply, then add.

#define ZAI_CONV_TARGET
#include "impl_x86/conv/conv_first_layer_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernel3x3s2In1Oc4Sse(const ConvArgs& a) { return firstLayer<ConvSse, 1, 1>(a); }
bool convKernel3x3s2In3Oc4Sse(const ConvArgs& a) { return firstLayer<ConvSse, 3, 1>(a); }
bool convKernel3x3s2In3Oc8Sse(const ConvArgs& a) { return firstLayer<ConvSse, 3, 2>(a); }
bool convKernel3x3s2In3Oc12Sse(const ConvArgs& a) { return firstLayer<ConvSse, 3, 3>(a); }

}  // namespace x86
}  // namespace ZAI_NS
