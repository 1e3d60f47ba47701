// Single-output-channel AVX2+FMA kernels: the dot product along each kernel
// row's run in 8-float steps, and the 3x1 / 1x3 one-channel kernels over
// eight adjacent output pixels.

#include "impl_x86/conv/conv_avx_util.h"
#include "impl_x86/conv/conv_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

ZAI_CONV_AVX2_FMA inline float hsumAvx(__m256 v) {
  alignas(32) float l[8];
  _mm256_store_ps(l, v);
  return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
}

inline void oc1RowSplitAvx(const ConvArgs& a, int32_t g, int32_t& left, int32_t& mid) {
  int32_t end;
  convInteriorColumns(a, left, end);
  const int32_t q = (end - left) / g;
  mid = left + g * (q > 0 ? q : 0);
}

ZAI_CONV_AVX2_FMA float oc1PixelAvx2(const ConvArgs& a, int32_t ox, int32_t iy0, int32_t ky0,
                                int32_t ky1, float b) {
  const int32_t ic = a.inC;
  const int32_t ix0 = ox * a.strideW - a.padLeft;
  int32_t kx0, kx1;
  convTapRange(ix0, a.inW, a.kernelW, 1, kx0, kx1);
  const int32_t n = (kx1 - kx0) * ic;
  __m256 v = _mm256_setzero_ps();
  float s = b;
  for (int32_t ky = ky0; ky < ky1; ++ky) {
    const float* x = a.input + (int64_t(iy0 + ky) * a.inW + ix0 + kx0) * ic;
    const float* w = a.weight + (int64_t(ky) * a.kernelW + kx0) * ic;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) v = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(w + i), v);
    for (; i < n; ++i) s = s + x[i] * w[i];
  }
  return s + hsumAvx(v);
}

ZAI_CONV_AVX2_FMA bool oc1Avx2(const ConvArgs& a) {
  const int32_t ic = a.inC, W = a.outW;
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  const int32_t run = a.kernelW * ic;
  const int32_t run8 = run & ~7;
  int32_t left, mid;
  oc1RowSplitAvx(a, 4, left, mid);
  const int64_t rowStep = int64_t(a.inW) * ic;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    float* y = a.output + int64_t(oy) * W;
    int32_t ox = 0;
    for (; ox < left; ++ox) y[ox] = oc1PixelAvx2(a, ox, iy0, ky0, ky1, b);
    for (; ox < mid; ox += 4) {
      __m256 v0 = _mm256_setzero_ps(), v1 = v0, v2 = v0, v3 = v0;
      float s[4] = {b, b, b, b};
      const float* x[4];
      ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p)
        x[p] = a.input + (int64_t(iy0 + ky0) * a.inW + (ox + p) * a.strideW - a.padLeft) * ic;
      const float* w = a.weight + int64_t(ky0) * run;
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        int32_t i = 0;
        for (; i < run8; i += 8) {
          const __m256 wv = _mm256_loadu_ps(w + i);
          v0 = _mm256_fmadd_ps(_mm256_loadu_ps(x[0] + i), wv, v0);
          v1 = _mm256_fmadd_ps(_mm256_loadu_ps(x[1] + i), wv, v1);
          v2 = _mm256_fmadd_ps(_mm256_loadu_ps(x[2] + i), wv, v2);
          v3 = _mm256_fmadd_ps(_mm256_loadu_ps(x[3] + i), wv, v3);
        }
        for (; i < run; ++i)
          ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) s[p] = s[p] + x[p][i] * w[i];
        ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) x[p] += rowStep;
        w += run;
      }
      y[ox] = s[0] + hsumAvx(v0);
      y[ox + 1] = s[1] + hsumAvx(v1);
      y[ox + 2] = s[2] + hsumAvx(v2);
      y[ox + 3] = s[3] + hsumAvx(v3);
    }
    for (; ox < W; ++ox) y[ox] = oc1PixelAvx2(a, ox, iy0, ky0, ky1, b);
  }
  return true;
}

template <bool kVertical>
ZAI_CONV_AVX2_FMA bool convOneChannelAvx2(const ConvArgs& a) {
  const int32_t W = a.outW;
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  const bool grouped = a.strideW == 1 && a.dilationW == 1 && a.dilationH == 1;
  int32_t left = 0, mid = 0;
  if (grouped) oc1RowSplitAvx(a, 8, left, mid);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    int32_t column = 0;
    if (!grouped) {
      convEdgePixelsOc1(a, column, W, oy);
      continue;
    }
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    convEdgePixelsOc1(a, column, left, oy);
    float* y = a.output + int64_t(oy) * W;
    for (; column < mid; column += 8) {
      const int32_t ix0 = column - a.padLeft;
      __m256 acc = _mm256_set1_ps(b);
      if (kVertical) {
        for (int32_t ky = ky0; ky < ky1; ++ky) {
          const float* x = a.input + int64_t(iy0 + ky) * a.inW + ix0;
          acc = _mm256_fmadd_ps(_mm256_broadcast_ss(a.weight + ky), _mm256_loadu_ps(x), acc);
        }
      } else if (ky0 < ky1) {
        const float* x = a.input + int64_t(iy0) * a.inW + ix0;
        for (int32_t kx = 0; kx < a.kernelW; ++kx)
          acc = _mm256_fmadd_ps(_mm256_broadcast_ss(a.weight + kx), _mm256_loadu_ps(x + kx), acc);
      }
      _mm256_storeu_ps(y + column, acc);
      if (a.act.kind != 0) convActivate8(a.act, y + column);
    }
    convEdgePixelsOc1(a, column, W, oy);
  }
  return true;
}

}  // namespace

bool convKernelOc1Avx2(const ConvArgs& a) { return oc1Avx2(a); }
bool convKernel3x1Oc1Avx2(const ConvArgs& a) { return convOneChannelAvx2<true>(a); }
bool convKernel1x3Oc1Avx2(const ConvArgs& a) { return convOneChannelAvx2<false>(a); }

bool convKernelOc1Avx2(core::Conv& layer) {
  return runConvKernel(layer, 0, ConvFuse::kNone, convKernelOc1Avx2);
}
bool convKernel3x1Oc1Avx2(core::Conv& layer) {
  return runConvKernel(layer, 0, ConvFuse::kDisabled, convKernel3x1Oc1Avx2);
}
bool convKernel1x3Oc1Avx2(core::Conv& layer) {
  return runConvKernel(layer, 0, ConvFuse::kDisabled, convKernel1x3Oc1Avx2);
}

}  // namespace x86
}  // namespace ZAI_NS
