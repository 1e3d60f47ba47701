// Pointwise AVX2+FMA kernels, 8 or 16 channels a block: one fused multiply-add per term.

#define ZAI_CONV_TARGET ZAI_TARGET_AVX2_FMA
#include "impl_x86/conv/conv1x1_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernel1x1Oc8Avx2(const ConvArgs& a) { return conv1x1<ConvAvx2, 1>(a); }
bool convKernel1x1Oc16Avx2(const ConvArgs& a) { return conv1x1<ConvAvx2, 2>(a); }

}  // namespace x86
}  // namespace ZAI_NS
