// General and dilated AVX2+FMA kernels: one fused multiply-add per term.

#define ZAI_CONV_TARGET ZAI_TARGET_AVX2_FMA
#include "impl_x86/conv/conv_general_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

// Weights and biasBlock must be laid out in blocks of one vector here and of two vectors in the
// Oc16 form, so the two cannot share packed buffers.
void convEdgePixelsOc8Avx2(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock) {
  convEdgePixels<ConvAvx2, 1>(a, column, end, oy, biasBlock);
}
void convEdgePixelsOc16Avx2(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock) {
  convEdgePixels<ConvAvx2, 2>(a, column, end, oy, biasBlock);
}

// The false flag makes interior groups read each kernel row as one contiguous run, which holds
// only for dilationW == 1.
bool convKernelGeneralOc8Avx2(const ConvArgs& a) { return convGeneral<ConvAvx2, 1, false>(a); }
bool convKernelGeneralOc16Avx2(const ConvArgs& a) { return convGeneral<ConvAvx2, 2, false>(a); }
bool convKernelDilatedOc8Avx2(const ConvArgs& a) { return convGeneral<ConvAvx2, 1, true>(a); }
bool convKernelDilatedOc16Avx2(const ConvArgs& a) { return convGeneral<ConvAvx2, 2, true>(a); }

}  // namespace x86
}  // namespace ZAI_NS
