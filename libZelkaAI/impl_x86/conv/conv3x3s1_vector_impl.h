// Body of the 3x3 stride-1 pads-1 kernels over interleaved weights, included
// once per instruction set by conv3x3s1_sse.cpp and conv3x3s1_avx2.cpp with
// ZAI_CONV_TARGET defined; I is ConvSse or ConvAvx2. Four adjacent pixels
// share six input columns per kernel row and channel; the row tail and narrow
// rows go one pixel at a time with the window clipped.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <class I, int NV>
ZAI_CONV_TARGET bool conv3x3s1(const ConvArgs& a) {
  constexpr int B = I::W * NV;
  if (a.outH < 1 || a.outW < 1) return true;
  float* biasBlock = convBiasBlock(a, B);
  if (biasBlock == nullptr) return false;
  const int32_t ic = a.inC, oc = a.outC, W = a.outW, inW = a.inW;
  const int32_t blocks = (oc + B - 1) / B;
  const int64_t blockSize = int64_t(9) * ic * B;
  const int32_t groupEnd = W > 4 ? 4 * (W / 4) : 0;
  for (int32_t oh = 0; oh < a.outH; ++oh) {
    const int32_t kh0 = convMax(0, 1 - oh);
    const int32_t kh1 = convMin(3, a.inH - oh + 1);
    float* yrow = a.output + int64_t(oh) * W * oc;
    for (int32_t ow = 0; ow < groupEnd; ow += 4) {
      const bool hasLeft = ow > 0;
      const bool hasRight = ow + 4 < W;
      for (int32_t j = 0; j < blocks; ++j) {
        const int32_t c = convBlockStart(j, B, oc);
        typename I::T acc[4][NV];
        ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] =
            I::load(biasBlock + c + I::W * i);
        for (int32_t kh = kh0; kh < kh1; ++kh) {
          const float* row = a.input + int64_t(oh - 1 + kh) * inW * ic;
          const float* w = a.weight + j * blockSize + int64_t(kh) * ic * 3 * B;
          for (int32_t k = 0; k < ic; ++k, w += 3 * B) {
            // Weight-major: one tap's weights at a time serve the four pixels,
            // each pixel still adding kw = 0, 1, 2 in order; the columns are
            // broadcast where used so the tile keeps the registers.
            const float* xp = row + int64_t(ow) * ic + k;
            ZAI_CONV_UNROLL for (int kw = 0; kw < 3; ++kw) {
              typename I::T wv[NV];
              ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = I::load(w + kw * B + I::W * i);
              ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
                if ((t == 0 && kw == 0 && !hasLeft) || (t == 3 && kw == 2 && !hasRight)) continue;
                const typename I::T xv = I::broadcast(xp + (t - 1 + kw) * ic);
                ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = I::madd(xv, wv[i], acc[t][i]);
              }
            }
          }
        }
        float* out[4];
        ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) out[t] = yrow + int64_t(ow + t) * oc + c;
        I::template storeTile<4, NV>(out, acc, convMin(B, oc - c), a.act);
      }
    }
    for (int32_t ow = groupEnd; ow < W; ++ow) {
      const int32_t kw0 = convMax(0, 1 - ow);
      const int32_t kw1 = convMin(3, inW - ow + 1);
      for (int32_t j = 0; j < blocks; ++j) {
        const int32_t c = convBlockStart(j, B, oc);
        typename I::T acc[NV];
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = I::load(biasBlock + c + I::W * i);
        for (int32_t kh = kh0; kh < kh1; ++kh) {
          const float* row = a.input + int64_t(oh - 1 + kh) * inW * ic;
          const float* wrow = a.weight + j * blockSize + int64_t(kh) * ic * 3 * B;
          for (int32_t kw = kw0; kw < kw1; ++kw) {
            const float* xp = row + int64_t(ow - 1 + kw) * ic;
            const float* w = wrow + int64_t(kw) * B;
            for (int32_t k = 0; k < ic; ++k, w += 3 * B) {
              const typename I::T xv = I::broadcast(xp + k);
              ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = I::madd(xv, I::load(w + I::W * i), acc[i]);
            }
          }
        }
        float* out[1] = {yrow + int64_t(ow) * oc + c};
        I::template storeTile<1, NV>(out, &acc, convMin(B, oc - c), a.act);
      }
    }
  }
  convScratchFree(biasBlock);
  return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
