// Body of the pointwise (1x1, stride 1) kernels, included once per
// instruction set by conv1x1_sse.cpp and conv1x1_avx2.cpp with
// ZAI_CONV_TARGET defined; I is ConvSse or ConvAvx2. Tiles of four pixels by
// one block of output channels.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <class I, int P, int NV>
ZAI_CONV_TARGET inline void conv1x1Tile(const ConvArgs& a, int64_t p, int32_t blocks) {
  constexpr int B = I::W * NV;
  const int32_t ic = a.inC;
  const int32_t oc = a.outC;
  const float* x = a.input + p * ic;
  float* dst[P];
  ZAI_CONV_UNROLL for (int t = 0; t < P; ++t) dst[t] = a.output + (p + t) * oc;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    const int valid = convMin(B, oc - c);
    const float* w = a.weight + int64_t(j) * ic * B;
    typename I::T acc[P][NV];
    I::template loadBias<NV>(a.bias, c, valid, acc[0]);
    ZAI_CONV_UNROLL for (int t = 1; t < P; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = acc[0][i];
    for (int32_t k = 0; k < ic; ++k, w += B) {
      typename I::T wv[NV];
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = I::load(w + I::W * i);
      ZAI_CONV_UNROLL for (int t = 0; t < P; ++t) {
        const typename I::T xv = I::broadcast(x + int64_t(t) * ic + k);
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = I::madd(xv, wv[i], acc[t][i]);
      }
    }
    float* out[P];
    ZAI_CONV_UNROLL for (int t = 0; t < P; ++t) out[t] = dst[t] + c;
    I::template storeTile<P, NV>(out, acc, valid, a.act);
  }
}

template <class I, int NV>
ZAI_CONV_TARGET bool conv1x1(const ConvArgs& a) {
  constexpr int B = I::W * NV;
  const int64_t pixels = int64_t(a.outH) * a.outW;
  const int32_t blocks = (a.outC + B - 1) / B;
  int64_t p = 0;
  for (; p + 4 <= pixels; p += 4) conv1x1Tile<I, 4, NV>(a, p, blocks);
  for (; p < pixels; ++p) conv1x1Tile<I, 1, NV>(a, p, blocks);
  return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
