// Pointwise (1x1, stride 1) SSE kernels: tiles of four pixels by one block of
// 4, 8 or 12 output channels, multiply then add.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_sse_util.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <int NV>
bool conv1x1Sse(const ConvArgs& a) {
  constexpr int B = 4 * NV;
  const int64_t pixels = int64_t(a.outH) * a.outW;
  const int32_t ic = a.inC;
  const int32_t oc = a.outC;
  const int32_t blocks = (oc + B - 1) / B;
  int64_t p = 0;
  for (; p + 4 <= pixels; p += 4) {
    const float* x = a.input + p * ic;
    float* y = a.output + p * oc;
    for (int32_t j = 0; j < blocks; ++j) {
      const int32_t c = convBlockStart(j, B, oc);
      const int valid = convMin(B, oc - c);
      const float* w = a.weight + int64_t(j) * ic * B;
      __m128 acc[4][NV];
      convLoadBiasSse<NV>(a.bias, c, valid, acc[0]);
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[1][i] = acc[2][i] = acc[3][i] = acc[0][i];
      for (int32_t k = 0; k < ic; ++k, w += B) {
        __m128 wv[NV];
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm_loadu_ps(w + 4 * i);
        ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
          const __m128 xv = _mm_set1_ps(x[int64_t(t) * ic + k]);
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_add_ps(acc[t][i], _mm_mul_ps(xv, wv[i]));
        }
      }
      ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = convActSse(a.act, acc[t][i]);
        convStoreSse<NV>(y + int64_t(t) * oc + c, acc[t], valid);
      }
    }
  }
  for (; p < pixels; ++p) {
    const float* x = a.input + p * ic;
    float* y = a.output + p * oc;
    for (int32_t j = 0; j < blocks; ++j) {
      const int32_t c = convBlockStart(j, B, oc);
      const int valid = convMin(B, oc - c);
      const float* w = a.weight + int64_t(j) * ic * B;
      __m128 acc[NV];
      convLoadBiasSse<NV>(a.bias, c, valid, acc);
      for (int32_t k = 0; k < ic; ++k, w += B) {
        const __m128 xv = _mm_set1_ps(x[k]);
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i)
          acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(xv, _mm_loadu_ps(w + 4 * i)));
      }
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = convActSse(a.act, acc[i]);
      convStoreSse<NV>(y + c, acc, valid);
    }
  }
  return true;
}

}  // namespace

bool convKernel1x1Oc4Sse(const ConvArgs& a) { return conv1x1Sse<1>(a); }
bool convKernel1x1Oc8Sse(const ConvArgs& a) { return conv1x1Sse<2>(a); }
bool convKernel1x1Oc12Sse(const ConvArgs& a) { return conv1x1Sse<3>(a); }

bool convKernel1x1Oc4Sse(core::Conv& layer) {
  return runConvKernel(layer, 12, ConvFuse::kApplied, convKernel1x1Oc4Sse);
}
bool convKernel1x1Oc8Sse(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kApplied, convKernel1x1Oc8Sse);
}
bool convKernel1x1Oc12Sse(core::Conv& layer) {
  return runConvKernel(layer, 10, ConvFuse::kApplied, convKernel1x1Oc12Sse);
}

}  // namespace x86
}  // namespace ZAI_NS
