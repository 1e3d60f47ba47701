// Single-output-channel AVX2+FMA kernels: one fused multiply-add per term.

#define ZAI_CONV_TARGET ZAI_TARGET_AVX2_FMA
#include "impl_x86/conv/conv_oc1_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernelOc1Avx2(const ConvArgs& a) { return convOc1<ConvAvx2>(a); }
bool convKernel3x1Oc1Avx2(const ConvArgs& a) { return convOneChannel<ConvAvx2, true>(a); }
bool convKernel1x3Oc1Avx2(const ConvArgs& a) { return convOneChannel<ConvAvx2, false>(a); }

}  // namespace x86
}  // namespace ZAI_NS
