// Body of the general and dilated kernels, included once per instruction set
// by conv_general_sse.cpp and conv_general_avx2.cpp with ZAI_CONV_TARGET
// defined; I is ConvSse or ConvAvx2. Any kernel size, stride, pads and
// dilation: interior pixels in tiles of four, row ends through the clipped
// edge routines; every output adds its in-range taps in ky, kx, ic order.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// Every tap address is computed from its own ky and kx, so one body serves dilated and undilated
// kernels and windows that hang over the input. Pixels whose clipped range is empty get the bias
// alone, passed through the activation given to storeTile.
template <class I, int NV>
ZAI_CONV_TARGET void convEdgePixels(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy,
                                    const float* biasBlock) {
  constexpr int B = I::W * NV;
  if (end > a.outW) end = a.outW;
  const int32_t ic = a.inC, oc = a.outC, kW = a.kernelW;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  convTapRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
  // Rounds up so a partial last block still runs: 20 channels with B = 16 give (20 + 15) / 16 = 2
  // blocks.
  const int32_t blocks = (oc + B - 1) / B;
  const int64_t blockSize = int64_t(a.kernelH) * kW * ic * B;
  for (int32_t x = column; x < end; ++x) {
    const int32_t ix0 = x * a.strideW - a.padLeft;
    int32_t kx0, kx1;
    convTapRange(ix0, a.inW, kW, a.dilationW, kx0, kx1);
    float* y = a.output + (int64_t(oy) * a.outW + x) * oc;
    for (int32_t j = 0; j < blocks; ++j) {
      // Bias and output are addressed by channel c, weights by block number j, since each packed
      // block holds B lanes even when fewer channels remain.
      const int32_t c = convBlockStart(j, B, oc);
      typename I::T acc[NV];
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = I::load(biasBlock + c + I::W * i);
      const float* wb = a.weight + j * blockSize;
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const float* row = a.input + int64_t(iy0 + ky * a.dilationH) * a.inW * ic;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* xp = row + int64_t(ix0 + kx * a.dilationW) * ic;
          // Weights run block, ky, kx, input channel, then B lanes. Clipping can skip taps, so the
          // pointer is rebuilt for each kx: with kW = 3, ic = 2 and B = 8, tap ky = 1, kx = 1
          // starts at (3 + 1) * 2 * 8 = 64.
          const float* w = wb + (int64_t(ky) * kW + kx) * ic * B;
          for (int32_t k = 0; k < ic; ++k, w += B) {
            const typename I::T xv = I::broadcast(xp + k);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[i] = I::madd(xv, I::load(w + I::W * i), acc[i]);
          }
        }
      }
      float* out[1] = {y + c};
      I::template storeTile<1, NV>(out, &acc, convMin(B, oc - c), a.act);
    }
  }
  // The column only moves forward, so a call whose range is empty leaves it alone and the caller
  // can go on from it.
  if (column < end) column = end;
}

// Four interior pixels x .. x + 3 of row oy; all their taps lie in the input.
template <class I, int NV, bool kDilated>
ZAI_CONV_TARGET void convGroup(const ConvArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1,
                               const float* biasBlock) {
  constexpr int B = I::W * NV;
  const int32_t ic = a.inC, oc = a.outC, kW = a.kernelW;
  const int32_t blocks = (oc + B - 1) / B;
  const int64_t blockSize = int64_t(a.kernelH) * kW * ic * B;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  // Floats between the same tap of neighbouring output pixels: stride 2 with 3 input channels
  // gives 6.
  const int64_t pixelStep = int64_t(a.strideW) * ic;
  float* y = a.output + (int64_t(oy) * a.outW + x) * oc;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    typename I::T acc[4][NV];
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] =
        I::load(biasBlock + c + I::W * i);
    // Only rows above the input are skipped here. Inside the loops w just advances by B, which
    // lands on the next kernel row because interior pixels use all kW taps; clipping kx here would
    // break that.
    const float* w = a.weight + j * blockSize + int64_t(ky0) * kW * ic * B;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (int64_t(iy0 + ky * a.dilationH) * a.inW + ix0) * ic;
      if (kDilated) {
        for (int32_t kx = 0; kx < kW; ++kx) {
          const float* xp = row + int64_t(kx) * a.dilationW * ic;
          for (int32_t k = 0; k < ic; ++k, w += B) {
            // The weight vectors are loaded once and shared by all four pixels, which differ only
            // in the broadcast input value.
            typename I::T wv[NV];
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = I::load(w + I::W * i);
            ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
              const typename I::T xv = I::broadcast(xp + t * pixelStep + k);
              ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = I::madd(xv, wv[i], acc[t][i]);
            }
          }
        }
      } else {
        // Undilated: the kW * ic values under one kernel row are one run.
        const int32_t run = kW * ic;
        for (int32_t k = 0; k < run; ++k, w += B) {
          typename I::T wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = I::load(w + I::W * i);
          ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
            const typename I::T xv = I::broadcast(row + t * pixelStep + k);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = I::madd(xv, wv[i], acc[t][i]);
          }
        }
      }
    }
    float* out[4];
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) out[t] = y + int64_t(t) * oc + c;
    I::template storeTile<4, NV>(out, acc, convMin(B, oc - c), a.act);
  }
}

// Each row goes left edge, groups of four, then the rest, with column handed from one step to the
// next. False means the bias block could not be had and no output was written; an empty output
// counts as success.
template <class I, int NV, bool kDilated>
ZAI_CONV_TARGET bool convGeneral(const ConvArgs& a) {
  if (a.outH < 1 || a.outW < 1) return true;
  float* biasBlock = convBiasBlock(a, I::W * NV);
  if (biasBlock == nullptr) return false;
  int32_t left, end;
  convInteriorColumns(a, left, end);
  // With left = 1 and end = 12 this is 1 + 4 * 2 = 9, so interior columns 9 to 11 join the right
  // edge. When end is not past left, the group loop does not run.
  const int32_t groupsEnd = left + 4 * ((end - left) / 4);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
    int32_t column = 0;
    convEdgePixels<I, NV>(a, column, left, oy, biasBlock);
    for (; column < groupsEnd; column += 4) convGroup<I, NV, kDilated>(a, column, oy, iy0, ky0, ky1, biasBlock);
    convEdgePixels<I, NV>(a, column, a.outW, oy, biasBlock);
  }
  // Every row reads the bias block, so it is released only after the last one; an early return
  // added to the loop would have to free it too.
  convScratchFree(biasBlock);
  return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
