// General and dilated SSE kernels: any kernel size, stride, pads and
// dilation. Interior pixels in tiles of four, row ends through the clipped
// edge routines; every output adds its in-range taps in ky, kx, ic order with
// a multiply then an add.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_sse_util.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <int NV>
void convEdgePixelsSse(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy,
                       const float* biasBlock) {
  constexpr int B = 4 * NV;
  if (end > a.outW) end = a.outW;
  const int32_t ic = a.inC, oc = a.outC, kW = a.kernelW;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  convTapRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
  const int32_t blocks = (oc + B - 1) / B;
  const int64_t blockSize = int64_t(a.kernelH) * kW * ic * B;
  for (int32_t x = column; x < end; ++x) {
    const int32_t ix0 = x * a.strideW - a.padLeft;
    int32_t kx0, kx1;
    convTapRange(ix0, a.inW, kW, a.dilationW, kx0, kx1);
    float* y = a.output + (int64_t(oy) * a.outW + x) * oc;
    for (int32_t j = 0; j < blocks; ++j) {
      const int32_t c = convBlockStart(j, B, oc);
      __m128 acc[NV];
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = _mm_loadu_ps(biasBlock + c + 4 * i);
      const float* wb = a.weight + j * blockSize;
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const float* row = a.input + int64_t(iy0 + ky * a.dilationH) * a.inW * ic;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* xp = row + int64_t(ix0 + kx * a.dilationW) * ic;
          const float* w = wb + (int64_t(ky) * kW + kx) * ic * B;
          for (int32_t k = 0; k < ic; ++k, w += B) {
            const __m128 xv = _mm_set1_ps(xp[k]);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i)
              acc[i] = _mm_add_ps(acc[i], _mm_mul_ps(xv, _mm_loadu_ps(w + 4 * i)));
          }
        }
      }
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = convActSse(a.act, acc[i]);
      convStoreSse<NV>(y + c, acc, convMin(B, oc - c));
    }
  }
  if (column < end) column = end;
}

// Four interior pixels x .. x + 3 of row oy; all their taps lie in the input.
template <int NV, bool kDilated>
void convGroupSse(const ConvArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1,
                  const float* biasBlock) {
  constexpr int B = 4 * NV;
  const int32_t ic = a.inC, oc = a.outC, kW = a.kernelW;
  const int32_t blocks = (oc + B - 1) / B;
  const int64_t blockSize = int64_t(a.kernelH) * kW * ic * B;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  const int64_t pixelStep = int64_t(a.strideW) * ic;
  float* y = a.output + (int64_t(oy) * a.outW + x) * oc;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    __m128 acc[4][NV];
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t)
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_loadu_ps(biasBlock + c + 4 * i);
    const float* w = a.weight + j * blockSize + int64_t(ky0) * kW * ic * B;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (int64_t(iy0 + ky * a.dilationH) * a.inW + ix0) * ic;
      if (kDilated) {
        for (int32_t kx = 0; kx < kW; ++kx) {
          const float* xp = row + int64_t(kx) * a.dilationW * ic;
          for (int32_t k = 0; k < ic; ++k, w += B) {
            __m128 wv[NV];
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm_loadu_ps(w + 4 * i);
            ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
              const __m128 xv = _mm_set1_ps(xp[t * pixelStep + k]);
              ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_add_ps(acc[t][i], _mm_mul_ps(xv, wv[i]));
            }
          }
        }
      } else {
        // Undilated: the kW * ic values under one kernel row are one run.
        const int32_t run = kW * ic;
        for (int32_t k = 0; k < run; ++k, w += B) {
          __m128 wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm_loadu_ps(w + 4 * i);
          ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
            const __m128 xv = _mm_set1_ps(row[t * pixelStep + k]);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_add_ps(acc[t][i], _mm_mul_ps(xv, wv[i]));
          }
        }
      }
    }
    const int valid = convMin(B, oc - c);
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = convActSse(a.act, acc[t][i]);
      convStoreSse<NV>(y + int64_t(t) * oc + c, acc[t], valid);
    }
  }
}

template <int NV, bool kDilated>
bool convGeneralSse(const ConvArgs& a) {
  if (a.outH < 1 || a.outW < 1) return true;
  float* biasBlock = convBiasBlock(a, 4 * NV);
  if (biasBlock == nullptr) return false;
  int32_t left, end;
  convInteriorColumns(a, left, end);
  const int32_t groupsEnd = left + 4 * ((end - left) / 4);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
    int32_t column = 0;
    convEdgePixelsSse<NV>(a, column, left, oy, biasBlock);
    for (; column < groupsEnd; column += 4)
      convGroupSse<NV, kDilated>(a, column, oy, iy0, ky0, ky1, biasBlock);
    convEdgePixelsSse<NV>(a, column, a.outW, oy, biasBlock);
  }
  convScratchFree(biasBlock);
  return true;
}

}  // namespace

void convEdgePixelsOc4Sse(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy,
                          const float* biasBlock) {
  convEdgePixelsSse<1>(a, column, end, oy, biasBlock);
}
void convEdgePixelsOc8Sse(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy,
                          const float* biasBlock) {
  convEdgePixelsSse<2>(a, column, end, oy, biasBlock);
}

bool convKernelGeneralOc4Sse(const ConvArgs& a) { return convGeneralSse<1, false>(a); }
bool convKernelGeneralOc8Sse(const ConvArgs& a) { return convGeneralSse<2, false>(a); }
bool convKernelDilatedOc4Sse(const ConvArgs& a) { return convGeneralSse<1, true>(a); }
bool convKernelDilatedOc8Sse(const ConvArgs& a) { return convGeneralSse<2, true>(a); }

bool convKernelGeneralOc4Sse(core::Conv& layer) {
  return runConvKernel(layer, 12, ConvFuse::kDisabled, convKernelGeneralOc4Sse);
}
bool convKernelGeneralOc8Sse(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kDisabled, convKernelGeneralOc8Sse);
}
bool convKernelDilatedOc4Sse(core::Conv& layer) {
  return runConvKernel(layer, 12, ConvFuse::kDisabled, convKernelDilatedOc4Sse);
}
bool convKernelDilatedOc8Sse(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kDisabled, convKernelDilatedOc8Sse);
}

}  // namespace x86
}  // namespace ZAI_NS
