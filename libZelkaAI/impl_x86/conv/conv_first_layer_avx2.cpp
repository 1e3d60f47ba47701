// First-layer AVX2+FMA kernels, 8 channels a tile: one fused multiply-add per term.

#define ZAI_CONV_TARGET ZAI_TARGET_AVX2_FMA
#include "impl_x86/conv/conv_first_layer_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

bool convKernel3x3s2In1Oc8Avx2(const ConvArgs& a) { return firstLayer<ConvAvx2, 1, 1>(a); }
bool convKernel3x3s2In3Oc8Avx2(const ConvArgs& a) { return firstLayer<ConvAvx2, 3, 1>(a); }

}  // namespace x86
}  // namespace ZAI_NS
