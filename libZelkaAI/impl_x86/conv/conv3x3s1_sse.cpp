// 3x3 stride-1 pads-1 SSE kernels over interleaved weights: four adjacent
// pixels share six input columns per kernel row and channel; the row tail and
// narrow rows go one pixel at a time with the window clipped. Multiply, then add.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_sse_util.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <int NV>
bool conv3x3s1Sse(const ConvArgs& a) {
  constexpr int B = 4 * NV;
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
        __m128 acc[4][NV];
        ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t)
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_loadu_ps(biasBlock + c + 4 * i);
        for (int32_t kh = kh0; kh < kh1; ++kh) {
          const float* row = a.input + int64_t(oh - 1 + kh) * inW * ic;
          const float* w = a.weight + j * blockSize + int64_t(kh) * ic * 3 * B;
          for (int32_t k = 0; k < ic; ++k, w += 3 * B) {
            // Weight-major: one tap's weights at a time serve the four pixels,
            // each pixel still adding kw = 0, 1, 2 in order; the columns are
            // broadcast where used so the tile keeps the registers.
            const float* xp = row + int64_t(ow) * ic + k;
            ZAI_CONV_UNROLL for (int kw = 0; kw < 3; ++kw) {
              __m128 wv[NV];
              ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm_loadu_ps(w + kw * B + 4 * i);
              ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
                if ((t == 0 && kw == 0 && !hasLeft) || (t == 3 && kw == 2 && !hasRight)) continue;
                const __m128 xv = _mm_set1_ps(xp[(t - 1 + kw) * ic]);
                ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_add_ps(acc[t][i], _mm_mul_ps(xv, wv[i]));
              }
            }
          }
        }
        const int valid = convMin(B, oc - c);
        ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = convActSse(a.act, acc[t][i]);
          convStoreSse<NV>(yrow + int64_t(ow + t) * oc + c, acc[t], valid);
        }
      }
    }
    for (int32_t ow = groupEnd; ow < W; ++ow) {
      const int32_t kw0 = convMax(0, 1 - ow);
      const int32_t kw1 = convMin(3, inW - ow + 1);
      for (int32_t j = 0; j < blocks; ++j) {
        const int32_t c = convBlockStart(j, B, oc);
        __m128 acc[NV];
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = _mm_loadu_ps(biasBlock + c + 4 * i);
        for (int32_t kh = kh0; kh < kh1; ++kh) {
          const float* row = a.input + int64_t(oh - 1 + kh) * inW * ic;
          const float* wrow = a.weight + j * blockSize + int64_t(kh) * ic * 3 * B;
          for (int32_t kw = kw0; kw < kw1; ++kw) {
            const float* xp = row + int64_t(ow - 1 + kw) * ic;
            const float* w = wrow + int64_t(kw) * B;
            for (int32_t k = 0; k < ic; ++k, w += 3 * B) {
              const __m128 xv = _mm_set1_ps(xp[k]);
              ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i)
                acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(xv, _mm_loadu_ps(w + 4 * i)));
            }
          }
        }
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = convActSse(a.act, acc[i]);
        convStoreSse<NV>(yrow + int64_t(ow) * oc + c, acc, convMin(B, oc - c));
      }
    }
  }
  convScratchFree(biasBlock);
  return true;
}

}  // namespace

bool convKernel3x3s1Oc4Sse(const ConvArgs& a) { return conv3x3s1Sse<1>(a); }
bool convKernel3x3s1Oc8Sse(const ConvArgs& a) { return conv3x3s1Sse<2>(a); }

bool convKernel3x3s1Oc4Sse(core::Conv& layer) {
  return runConvKernel(layer, 25, ConvFuse::kDisabled, convKernel3x3s1Oc4Sse);
}
bool convKernel3x3s1Oc8Sse(core::Conv& layer) {
  return runConvKernel(layer, 24, ConvFuse::kDisabled, convKernel3x3s1Oc8Sse);
}

}  // namespace x86
}  // namespace ZAI_NS
