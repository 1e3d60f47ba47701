// General and dilated AVX2+FMA kernels: any kernel size, stride, pads and
// dilation. Interior pixels in tiles of four, row ends through the clipped
// edge routines; every output adds its in-range taps in ky, kx, ic order with
// one fused multiply-add each.

#include "impl_x86/conv/conv_avx_util.h"
#include "impl_x86/conv/conv_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <int NV>
ZAI_CONV_AVX2_FMA void convEdgePixelsAvx2(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy,
                       const float* biasBlock) {
  constexpr int B = 8 * NV;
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
      __m256 acc[NV];
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = _mm256_loadu_ps(biasBlock + c + 8 * i);
      const float* wb = a.weight + j * blockSize;
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const float* row = a.input + int64_t(iy0 + ky * a.dilationH) * a.inW * ic;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* xp = row + int64_t(ix0 + kx * a.dilationW) * ic;
          const float* w = wb + (int64_t(ky) * kW + kx) * ic * B;
          for (int32_t k = 0; k < ic; ++k, w += B) {
            const __m256 xv = _mm256_broadcast_ss(xp + k);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i)
              acc[i] = _mm256_fmadd_ps(xv, _mm256_loadu_ps(w + 8 * i), acc[i]);
          }
        }
      }
      float* out[1] = {y + c};
      convStoreTileAvx2<1, NV>(out, &acc, convMin(B, oc - c), a.act);
    }
  }
  if (column < end) column = end;
}

// Four interior pixels x .. x + 3 of row oy; all their taps lie in the input.
template <int NV, bool kDilated>
ZAI_CONV_AVX2_FMA void convGroupAvx2(const ConvArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1,
                  const float* biasBlock) {
  constexpr int B = 8 * NV;
  const int32_t ic = a.inC, oc = a.outC, kW = a.kernelW;
  const int32_t blocks = (oc + B - 1) / B;
  const int64_t blockSize = int64_t(a.kernelH) * kW * ic * B;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  const int64_t pixelStep = int64_t(a.strideW) * ic;
  float* y = a.output + (int64_t(oy) * a.outW + x) * oc;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    __m256 acc[4][NV];
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t)
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm256_loadu_ps(biasBlock + c + 8 * i);
    const float* w = a.weight + j * blockSize + int64_t(ky0) * kW * ic * B;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (int64_t(iy0 + ky * a.dilationH) * a.inW + ix0) * ic;
      if (kDilated) {
        for (int32_t kx = 0; kx < kW; ++kx) {
          const float* xp = row + int64_t(kx) * a.dilationW * ic;
          for (int32_t k = 0; k < ic; ++k, w += B) {
            __m256 wv[NV];
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm256_loadu_ps(w + 8 * i);
            ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
              const __m256 xv = _mm256_broadcast_ss(xp + t * pixelStep + k);
              ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm256_fmadd_ps(xv, wv[i], acc[t][i]);
            }
          }
        }
      } else {
        // Undilated: the kW * ic values under one kernel row are one run.
        const int32_t run = kW * ic;
        for (int32_t k = 0; k < run; ++k, w += B) {
          __m256 wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm256_loadu_ps(w + 8 * i);
          ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
            const __m256 xv = _mm256_broadcast_ss(row + t * pixelStep + k);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm256_fmadd_ps(xv, wv[i], acc[t][i]);
          }
        }
      }
    }
    const int valid = convMin(B, oc - c);
    float* out[4];
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) out[t] = y + int64_t(t) * oc + c;
    convStoreTileAvx2<4, NV>(out, acc, valid, a.act);
  }
}

template <int NV, bool kDilated>
ZAI_CONV_AVX2_FMA bool convGeneralAvx2(const ConvArgs& a) {
  if (a.outH < 1 || a.outW < 1) return true;
  float* biasBlock = convBiasBlock(a, 8 * NV);
  if (biasBlock == nullptr) return false;
  int32_t left, end;
  convInteriorColumns(a, left, end);
  const int32_t groupsEnd = left + 4 * ((end - left) / 4);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
    int32_t column = 0;
    convEdgePixelsAvx2<NV>(a, column, left, oy, biasBlock);
    for (; column < groupsEnd; column += 4)
      convGroupAvx2<NV, kDilated>(a, column, oy, iy0, ky0, ky1, biasBlock);
    convEdgePixelsAvx2<NV>(a, column, a.outW, oy, biasBlock);
  }
  convScratchFree(biasBlock);
  return true;
}

}  // namespace

void convEdgePixelsOc8Avx2(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy,
                           const float* biasBlock) {
  convEdgePixelsAvx2<1>(a, column, end, oy, biasBlock);
}
void convEdgePixelsOc16Avx2(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy,
                            const float* biasBlock) {
  convEdgePixelsAvx2<2>(a, column, end, oy, biasBlock);
}

bool convKernelGeneralOc8Avx2(const ConvArgs& a) { return convGeneralAvx2<1, false>(a); }
bool convKernelGeneralOc16Avx2(const ConvArgs& a) { return convGeneralAvx2<2, false>(a); }
bool convKernelDilatedOc8Avx2(const ConvArgs& a) { return convGeneralAvx2<1, true>(a); }
bool convKernelDilatedOc16Avx2(const ConvArgs& a) { return convGeneralAvx2<2, true>(a); }

bool convKernelGeneralOc8Avx2(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kDisabled, convKernelGeneralOc8Avx2);
}
bool convKernelGeneralOc16Avx2(core::Conv& layer) {
  return runConvKernel(layer, 9, ConvFuse::kDisabled, convKernelGeneralOc16Avx2);
}
bool convKernelDilatedOc8Avx2(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kDisabled, convKernelDilatedOc8Avx2);
}
bool convKernelDilatedOc16Avx2(core::Conv& layer) {
  return runConvKernel(layer, 9, ConvFuse::kDisabled, convKernelDilatedOc16Avx2);
}

}  // namespace x86
}  // namespace ZAI_NS
