// Pointwise (1x1, stride 1) AVX2+FMA kernels: tiles of four pixels by one
// block of 8 or 16 output channels, one fused multiply-add per term.

#include "impl_x86/conv/conv_avx_util.h"
#include "impl_x86/conv/conv_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <int T, int NV>
ZAI_CONV_AVX2_FMA inline void conv1x1TileAvx2(const ConvArgs& a, int64_t p, int32_t blocks) {
  constexpr int B = 8 * NV;
  const int32_t ic = a.inC;
  const int32_t oc = a.outC;
  const float* x = a.input + p * ic;
  float* dst[T];
  ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) dst[t] = a.output + (p + t) * oc;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    const int valid = convMin(B, oc - c);
    const float* w = a.weight + int64_t(j) * ic * B;
    __m256 acc[T][NV];
    convLoadBiasAvx<NV>(a.bias, c, valid, acc[0]);
    ZAI_CONV_UNROLL for (int t = 1; t < T; ++t)
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = acc[0][i];
    for (int32_t k = 0; k < ic; ++k, w += B) {
      __m256 wv[NV];
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm256_loadu_ps(w + 8 * i);
      ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
        const __m256 xv = _mm256_broadcast_ss(x + int64_t(t) * ic + k);
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm256_fmadd_ps(xv, wv[i], acc[t][i]);
      }
    }
    float* out[T];
    ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) out[t] = dst[t] + c;
    convStoreTileAvx2<T, NV>(out, acc, valid, a.act);
  }
}

template <int NV>
ZAI_CONV_AVX2_FMA bool conv1x1Avx2(const ConvArgs& a) {
  constexpr int B = 8 * NV;
  const int64_t pixels = int64_t(a.outH) * a.outW;
  const int32_t blocks = (a.outC + B - 1) / B;
  int64_t p = 0;
  for (; p + 4 <= pixels; p += 4) conv1x1TileAvx2<4, NV>(a, p, blocks);
  for (; p < pixels; ++p) conv1x1TileAvx2<1, NV>(a, p, blocks);
  return true;
}

}  // namespace

bool convKernel1x1Oc8Avx2(const ConvArgs& a) { return conv1x1Avx2<1>(a); }
bool convKernel1x1Oc16Avx2(const ConvArgs& a) { return conv1x1Avx2<2>(a); }

bool convKernel1x1Oc8Avx2(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kApplied, convKernel1x1Oc8Avx2);
}
bool convKernel1x1Oc16Avx2(core::Conv& layer) {
  return runConvKernel(layer, 9, ConvFuse::kApplied, convKernel1x1Oc16Avx2);
}

}  // namespace x86
}  // namespace ZAI_NS
