// Body of the single-output-channel kernels, included once per instruction
// set by conv_oc1_sse.cpp and conv_oc1_avx2.cpp with ZAI_CONV_TARGET defined;
// I is ConvSse or ConvAvx2. The dot product along each kernel row's run of
// kW * inC floats in W-float steps (any geometry), four output pixels at a
// time, and the 3x1 / 1x3 one-channel kernels over W adjacent output pixels.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// Splits one output row of a single-channel kernel: [0, left) and [mid, outW)
// are clipped pixels, [left, mid) groups of g.
inline void oc1RowSplit(const ConvArgs& a, int32_t g, int32_t& left, int32_t& mid) {
  int32_t end;
  convInteriorColumns(a, left, end);
  const int32_t q = (end - left) / g;
  mid = left + g * (q > 0 ? q : 0);
}

// One pixel with its window clipped on both sides.
template <class I>
ZAI_CONV_TARGET float oc1Pixel(const ConvArgs& a, int32_t ox, int32_t iy0, int32_t ky0, int32_t ky1, float b) {
  const int32_t ic = a.inC;
  const int32_t ix0 = ox * a.strideW - a.padLeft;
  int32_t kx0, kx1;
  convTapRange(ix0, a.inW, a.kernelW, 1, kx0, kx1);
  const int32_t n = (kx1 - kx0) * ic;
  typename I::T v = I::zero();
  float s = b;
  for (int32_t ky = ky0; ky < ky1; ++ky) {
    const float* x = a.input + (int64_t(iy0 + ky) * a.inW + ix0 + kx0) * ic;
    const float* w = a.weight + (int64_t(ky) * a.kernelW + kx0) * ic;
    int32_t i = 0;
    for (; i + I::W <= n; i += I::W) v = I::madd(I::load(x + i), I::load(w + i), v);
    for (; i < n; ++i) s = s + x[i] * w[i];
  }
  return s + I::hsum(v);
}

template <class I>
ZAI_CONV_TARGET bool convOc1(const ConvArgs& a) {
  const int32_t ic = a.inC, W = a.outW;
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  const int32_t run = a.kernelW * ic;
  const int32_t runVec = run & ~(I::W - 1);
  const int64_t rowStep = int64_t(a.inW) * ic;
  int32_t left, mid;
  oc1RowSplit(a, 4, left, mid);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    float* y = a.output + int64_t(oy) * W;
    int32_t ox = 0;
    for (; ox < left; ++ox) y[ox] = oc1Pixel<I>(a, ox, iy0, ky0, ky1, b);
    for (; ox < mid; ox += 4) {
      typename I::T v[4] = {I::zero(), I::zero(), I::zero(), I::zero()};
      float s[4] = {b, b, b, b};
      const float* x[4];
      ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) x[p] =
          a.input + (int64_t(iy0 + ky0) * a.inW + (ox + p) * a.strideW - a.padLeft) * ic;
      const float* w = a.weight + int64_t(ky0) * run;
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        int32_t i = 0;
        for (; i < runVec; i += I::W) {
          const typename I::T wv = I::load(w + i);
          ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) v[p] = I::madd(I::load(x[p] + i), wv, v[p]);
        }
        for (; i < run; ++i) ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) s[p] = s[p] + x[p][i] * w[i];
        ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) x[p] += rowStep;
        w += run;
      }
      ZAI_CONV_UNROLL for (int p = 0; p < 4; ++p) y[ox + p] = s[p] + I::hsum(v[p]);
    }
    for (; ox < W; ++ox) y[ox] = oc1Pixel<I>(a, ox, iy0, ky0, ky1, b);
  }
  return true;
}

// kVertical: the 3x1 kernel (taps down a column), else the 1x3 kernel.
template <class I, bool kVertical>
ZAI_CONV_TARGET bool convOneChannel(const ConvArgs& a) {
  const int32_t W = a.outW;
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  const bool grouped = a.strideW == 1 && a.dilationW == 1 && a.dilationH == 1;
  int32_t left = 0, mid = 0;
  if (grouped) oc1RowSplit(a, I::W, left, mid);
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
    for (; column < mid; column += I::W) {
      const int32_t ix0 = column - a.padLeft;
      typename I::T acc[1][1] = {{I::set1(b)}};
      if (kVertical) {
        for (int32_t ky = ky0; ky < ky1; ++ky) {
          const float* x = a.input + int64_t(iy0 + ky) * a.inW + ix0;
          acc[0][0] = I::madd(I::broadcast(a.weight + ky), I::load(x), acc[0][0]);
        }
      } else if (ky0 < ky1) {
        const float* x = a.input + int64_t(iy0) * a.inW + ix0;
        for (int32_t kx = 0; kx < a.kernelW; ++kx)
          acc[0][0] = I::madd(I::broadcast(a.weight + kx), I::load(x + kx), acc[0][0]);
      }
      float* out[1] = {y + column};
      I::template storeTile<1, 1>(out, acc, I::W, a.act);
    }
    convEdgePixelsOc1(a, column, W, oy);
  }
  return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
