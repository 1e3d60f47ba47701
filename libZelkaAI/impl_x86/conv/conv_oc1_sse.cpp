// Single-output-channel SSE kernels: the dot product along each kernel row's
// run of kW * inC floats (any geometry), and the 3x1 / 1x3 one-channel kernels
// that vectorise across four adjacent output pixels.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_sse_util.h"

namespace ZAI_NS {
namespace x86 {
namespace {

inline float hsumSse(__m128 v) {
  alignas(16) float l[4];
  _mm_store_ps(l, v);
  return (l[0] + l[1]) + (l[2] + l[3]);
}

// Splits one output row of a single-channel kernel: [0, left) and [mid, outW)
// are clipped pixels, [left, mid) groups of g.
inline void oc1RowSplit(const ConvArgs& a, int32_t g, int32_t& left, int32_t& mid) {
  int32_t end;
  convInteriorColumns(a, left, end);
  const int32_t q = (end - left) / g;
  mid = left + g * (q > 0 ? q : 0);
}

// One pixel with its window clipped on both sides.
float oc1PixelSse(const ConvArgs& a, int32_t ox, int32_t iy0, int32_t ky0, int32_t ky1, float b) {
  const int32_t ic = a.inC;
  const int32_t ix0 = ox * a.strideW - a.padLeft;
  int32_t kx0, kx1;
  convTapRange(ix0, a.inW, a.kernelW, 1, kx0, kx1);
  const int32_t n = (kx1 - kx0) * ic;
  __m128 v = _mm_setzero_ps();
  float s = b;
  for (int32_t ky = ky0; ky < ky1; ++ky) {
    const float* x = a.input + (int64_t(iy0 + ky) * a.inW + ix0 + kx0) * ic;
    const float* w = a.weight + (int64_t(ky) * a.kernelW + kx0) * ic;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
      v = _mm_add_ps(v, _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(w + i)));
    for (; i < n; ++i) s = s + x[i] * w[i];
  }
  return s + hsumSse(v);
}

}  // namespace

bool convKernelOc1Sse(const ConvArgs& a) {
  const int32_t ic = a.inC, W = a.outW;
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  const int32_t run = a.kernelW * ic;
  const int32_t run4 = run & ~3;
  int32_t left, mid;
  oc1RowSplit(a, 4, left, mid);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    float* y = a.output + int64_t(oy) * W;
    int32_t ox = 0;
    for (; ox < left; ++ox) y[ox] = oc1PixelSse(a, ox, iy0, ky0, ky1, b);
    for (; ox < mid; ox += 4) {
      __m128 v[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
      float s[4] = {b, b, b, b};
      const float* x[4];
      ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p)
        x[p] = a.input + (int64_t(iy0 + ky0) * a.inW + (ox + p) * a.strideW - a.padLeft) * ic;
      const float* w = a.weight + int64_t(ky0) * run;
      const int64_t rowStep = int64_t(a.inW) * ic;
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        int32_t i = 0;
        for (; i < run4; i += 4) {
          const __m128 wv = _mm_loadu_ps(w + i);
          ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) v[p] = _mm_add_ps(v[p], _mm_mul_ps(_mm_loadu_ps(x[p] + i), wv));
        }
        for (; i < run; ++i)
          ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) s[p] = s[p] + x[p][i] * w[i];
        ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) x[p] += rowStep;
        w += run;
      }
      ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) y[ox + p] = s[p] + hsumSse(v[p]);
    }
    for (; ox < W; ++ox) y[ox] = oc1PixelSse(a, ox, iy0, ky0, ky1, b);
  }
  return true;
}

namespace {

// kVertical: the 3x1 kernel (taps down a column), else the 1x3 kernel.
template <bool kVertical>
bool convOneChannelSse(const ConvArgs& a) {
  const int32_t W = a.outW;
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  const bool grouped = a.strideW == 1 && a.dilationW == 1 && a.dilationH == 1;
  int32_t left = 0, mid = 0;
  if (grouped) oc1RowSplit(a, 4, left, mid);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    int32_t column = 0;
    if (!grouped) {
      // Groups read adjacent input columns; any other stride goes pixel by pixel.
      convEdgePixelsOc1(a, column, W, oy);
      continue;
    }
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    convEdgePixelsOc1(a, column, left, oy);
    float* y = a.output + int64_t(oy) * W;
    for (; column < mid; column += 4) {
      const int32_t ix0 = column - a.padLeft;
      __m128 acc = _mm_set1_ps(b);
      if (kVertical) {
        for (int32_t ky = ky0; ky < ky1; ++ky) {
          const float* x = a.input + int64_t(iy0 + ky) * a.inW + ix0;
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.weight[ky]), _mm_loadu_ps(x)));
        }
      } else if (ky0 < ky1) {
        const float* x = a.input + int64_t(iy0) * a.inW + ix0;
        for (int32_t kx = 0; kx < a.kernelW; ++kx)
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(a.weight[kx]), _mm_loadu_ps(x + kx)));
      }
      _mm_storeu_ps(y + column, convActSse(a.act, acc));
    }
    convEdgePixelsOc1(a, column, W, oy);
  }
  return true;
}

}  // namespace

bool convKernel3x1Oc1Sse(const ConvArgs& a) { return convOneChannelSse<true>(a); }
bool convKernel1x3Oc1Sse(const ConvArgs& a) { return convOneChannelSse<false>(a); }

bool convKernelOc1Sse(core::Conv& layer) {
  return runConvKernel(layer, 0, ConvFuse::kNone, convKernelOc1Sse);
}
bool convKernel3x1Oc1Sse(core::Conv& layer) {
  return runConvKernel(layer, 0, ConvFuse::kDisabled, convKernel3x1Oc1Sse);
}
bool convKernel1x3Oc1Sse(core::Conv& layer) {
  return runConvKernel(layer, 0, ConvFuse::kDisabled, convKernel1x3Oc1Sse);
}

}  // namespace x86
}  // namespace ZAI_NS
