// 3x3 stride-1 pads-1 AVX2+FMA kernels: one fused multiply-add per term.

#define ZAI_CONV_TARGET ZAI_TARGET_AVX2_FMA
#include "impl_x86/conv/conv3x3s1_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernel3x3s1Oc8Avx2(const ConvArgs& a) { return conv3x3s1<ConvAvx2, 1>(a); }
bool convKernel3x3s1Oc16Avx2(const ConvArgs& a) { return conv3x3s1<ConvAvx2, 2>(a); }

}  // namespace x86
}  // namespace ZAI_NS
