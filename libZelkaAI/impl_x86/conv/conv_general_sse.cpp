// General and dilated SSE kernels: a multiply then an add per term.

#define ZAI_CONV_TARGET
#include "impl_x86/conv/conv_general_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

// One vector per output block; the caller's biasBlock and packed weights must have that same
// width, twice as wide for the Oc8 form below.
void convEdgePixelsOc4Sse(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock) {
  convEdgePixels<ConvSse, 1>(a, column, end, oy, biasBlock);
}
void convEdgePixelsOc8Sse(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock) {
  convEdgePixels<ConvSse, 2>(a, column, end, oy, biasBlock);
}

bool convKernelGeneralOc4Sse(const ConvArgs& a) { return convGeneral<ConvSse, 1, false>(a); }
bool convKernelGeneralOc8Sse(const ConvArgs& a) { return convGeneral<ConvSse, 2, false>(a); }
// The true flag makes interior groups step dilationW pixels between taps; the edge routine handles
// dilation by itself and needs no flag.
bool convKernelDilatedOc4Sse(const ConvArgs& a) { return convGeneral<ConvSse, 1, true>(a); }
bool convKernelDilatedOc8Sse(const ConvArgs& a) { return convGeneral<ConvSse, 2, true>(a); }

}  // namespace x86
}  // namespace ZAI_NS
