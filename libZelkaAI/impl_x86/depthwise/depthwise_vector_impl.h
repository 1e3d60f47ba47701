// Body of the depthwise skeletons, included once per instruction set by
// depthwise_sse.cpp and depthwise_avx2.cpp with ZAI_DEPTHWISE_TARGET defined;
// I is DepthwiseSse or DepthwiseAvx2. 3x3 stride-1 and general-geometry
// skeletons and their per-pixel column routines; every output is its bias
// plus the taps in ky, kx order.

#include <cstring>

#include "impl_x86/depthwise/depthwise_kernels.h"
#include "impl_x86/depthwise/depthwise_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// One output pixel per step, window clipped on both axes. kNarrow: C is below
// the block, so every access is limited to the C channels of a pixel.
template <class I, int NV, bool kNarrow>
ZAI_DEPTHWISE_TARGET void columns(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                                  const FusedActivation* act, float* scratch) {
  constexpr int32_t B = I::W * NV;
  const int32_t C = a.outC;
  const int32_t taps = a.kernelH * a.kernelW;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  // Rows are clipped once for the whole range, since oy does not change; columns are clipped again
  // for each pixel.
  windowRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
  for (; x < xEnd; ++x) {
    const int32_t ix0 = x * a.strideW - a.padLeft;
    int32_t kx0, kx1;
    windowRange(ix0, a.inW, a.kernelW, 1, kx0, kx1);
    float* outPixel = a.output + (static_cast<int64_t>(oy) * a.outW + x) * C;
    // In the narrow case C is below B, so this loop runs once.
    for (int32_t c = 0; c < C; c += B) {
      // With C 20 and B 8, the block at c 16 starts at channel 12, so channels 12 to 15 are
      // computed twice. Each store writes freshly accumulated values, so the overlap is not
      // activated twice.
      const int32_t cp = kNarrow ? 0 : depthwiseBlockStart(c, B, C);
      // Weights are found by block number, not by cp: the shifted block has its own full copy,
      // packed for channels C - B to C - 1.
      const float* w = a.weight + static_cast<int64_t>(c / B) * taps * B;
      typename I::T acc[1][NV];
      for (int v = 0; v < NV; ++v) {
        if (bias == nullptr)
          acc[0][v] = I::zero();
        else
          acc[0][v] = kNarrow ? I::loadPartial(bias + I::W * v, C - I::W * v) : I::load(bias + cp + I::W * v);
      }
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        // ix0 may be negative; the loads begin at kx0. With ix0 -1, kx0 is 1 and the first column
        // read is 0.
        const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * C + cp;
        const float* wr = w + ky * a.kernelW * B;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* ip = row + static_cast<int64_t>(kx) * C;
          for (int v = 0; v < NV; ++v) {
            // For C 5 in two 4-lane vectors the counts are 5 and 1: a full load, then one lane and
            // three zeros. A count of zero or less loads all zeros.
            const typename I::T in = kNarrow ? I::loadPartial(ip + I::W * v, C - I::W * v) : I::load(ip + I::W * v);
            // Weights are loaded as whole vectors even for a narrow pixel, so the packed block
            // must be padded to B.
            acc[0][v] = I::madd(I::load(wr + kx * B + I::W * v), in, acc[0][v]);
          }
        }
      }
      // A whole-block store would overwrite the next pixel or run past the buffer when C is below
      // B, so it goes to scratch and only C floats are copied out.
      float* dst[1] = {kNarrow ? scratch : outPixel + cp};
      I::template storeTile<1, NV>(a, act, acc, dst);
      if (kNarrow) std::memcpy(outPixel, scratch, sizeof(float) * static_cast<size_t>(C));
    }
  }
}

// Neighbouring output pixels are outC floats apart. The activation is taken from a.act here, while
// columns gets it as a parameter.
template <class I, int NV>
ZAI_DEPTHWISE_TARGET inline void storeTile(const DepthwiseArgs& a, typename I::T (&acc)[4][NV], float* out) {
  float* dst[4] = {out, out + a.outC, out + 2 * a.outC, out + 3 * a.outC};
  I::template storeTile<4, NV>(a, a.act, acc, dst);
}

// The bias of channels cp .. cp + B - 1 (zeros without one) in all four pixels.
template <class I, int NV>
ZAI_DEPTHWISE_TARGET inline void biasTile(const DepthwiseArgs& a, int32_t cp, typename I::T (&acc)[4][NV]) {
  for (int v = 0; v < NV; ++v) {
    // Loads full vectors of bias, which needs C to be at least B; run sends smaller counts to
    // columns.
    const typename I::T b = a.bias ? I::load(a.bias + cp + I::W * v) : I::zero();
    for (int p = 0; p < 4; ++p) acc[p][v] = b;
  }
}

// Four pixels of a 3x3 stride-1 row: six input vectors per kernel row serve
// the twelve multiply-adds of each vector lane group.
template <class I, int NV>
ZAI_DEPTHWISE_TARGET void tile3x3s1(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0,
                                    int32_t ky1) {
  constexpr int32_t B = I::W * NV;
  const int32_t C = a.outC;
  const int64_t sC = C;
  // Stride 1 is built in. The tile reads input columns ix0 to ix0 + 5 unclipped, so x must lie in
  // the range rowSplit allots to tiles: with padLeft 1 and x 1, columns 0 to 5.
  const int32_t ix0 = x - a.padLeft;
  for (int32_t c = 0; c < C; c += B) {
    const int32_t cp = depthwiseBlockStart(c, B, C);
    const float* w = a.weight + static_cast<int64_t>(c / B) * a.kernelH * 3 * B;
    typename I::T acc[4][NV];
    biasTile<I, NV>(a, cp, acc);
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * sC + cp;
      const float* wr = w + ky * 3 * B;
      for (int v = 0; v < NV; ++v) {
        // Pixel p uses inputs p, p + 1 and p + 2, so neighbours share loads.
        const typename I::T i0 = I::load(row + I::W * v);
        const typename I::T i1 = I::load(row + sC + I::W * v);
        const typename I::T i2 = I::load(row + 2 * sC + I::W * v);
        const typename I::T i3 = I::load(row + 3 * sC + I::W * v);
        const typename I::T i4 = I::load(row + 4 * sC + I::W * v);
        const typename I::T i5 = I::load(row + 5 * sC + I::W * v);
        const typename I::T w0 = I::load(wr + I::W * v);
        const typename I::T w1 = I::load(wr + B + I::W * v);
        const typename I::T w2 = I::load(wr + 2 * B + I::W * v);
        // Each pixel takes w0, w1, w2 in turn, the same order and operands as columns, so a value
        // does not depend on which routine computed it. Reordering the taps would change the
        // rounding.
        acc[0][v] = I::madd(w0, i0, acc[0][v]);
        acc[1][v] = I::madd(w0, i1, acc[1][v]);
        acc[2][v] = I::madd(w0, i2, acc[2][v]);
        acc[3][v] = I::madd(w0, i3, acc[3][v]);
        acc[0][v] = I::madd(w1, i1, acc[0][v]);
        acc[1][v] = I::madd(w1, i2, acc[1][v]);
        acc[2][v] = I::madd(w1, i3, acc[2][v]);
        acc[3][v] = I::madd(w1, i4, acc[3][v]);
        acc[0][v] = I::madd(w2, i2, acc[0][v]);
        acc[1][v] = I::madd(w2, i3, acc[1][v]);
        acc[2][v] = I::madd(w2, i4, acc[2][v]);
        acc[3][v] = I::madd(w2, i5, acc[3][v]);
      }
    }
    storeTile<I, NV>(a, acc, a.output + (static_cast<int64_t>(oy) * a.outW + x) * sC + cp);
  }
}

// Four pixels of any unclipped window at any stride (C a multiple of the block).
template <class I, int NV>
ZAI_DEPTHWISE_TARGET void tileGeneral(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0,
                                      int32_t ky1) {
  constexpr int32_t B = I::W * NV;
  const int32_t C = a.outC;
  const int64_t sC = C;
  const int32_t kW = a.kernelW;
  // Distance in floats between the inputs of neighbouring output pixels for the same tap: stride 2
  // with 16 channels gives 32.
  const int64_t step = static_cast<int64_t>(a.strideW) * sC;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  for (int32_t c = 0; c < C; c += B) {
    const int32_t cp = depthwiseBlockStart(c, B, C);
    const float* w = a.weight + static_cast<int64_t>(c / B) * a.kernelH * kW * B;
    typename I::T acc[4][NV];
    biasTile<I, NV>(a, cp, acc);
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * sC + cp;
      const float* wr = w + ky * kW * B;
      // Runs over the full kernel width, because tiles are placed where no column needs clipping;
      // rows are still limited to ky0 and ky1.
      for (int32_t kx = 0; kx < kW; ++kx) {
        const float* ip = row + kx * sC;
        for (int v = 0; v < NV; ++v) {
          // One weight vector serves the same tap of all four pixels.
          const typename I::T wv = I::load(wr + kx * B + I::W * v);
          for (int p = 0; p < 4; ++p) acc[p][v] = I::madd(wv, I::load(ip + p * step + I::W * v), acc[p][v]);
        }
      }
    }
    storeTile<I, NV>(a, acc, a.output + (static_cast<int64_t>(oy) * a.outW + x) * sC + cp);
  }
}

// Walks the output row by row: clipped columns on the left, four-pixel tiles, then the remaining
// columns. The same x runs through all three, each stage starting where the last one stopped, so
// their order matters.
template <class I, int NV, bool k3x3s1>
ZAI_DEPTHWISE_TARGET bool run(const DepthwiseArgs& a) {
  constexpr int32_t B = I::W * NV;
  if (a.outC <= 0) return true;
  alignas(64) float scratch[B];
  const bool narrow = a.outC < B;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    windowRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    int32_t x = 0;
    if (narrow) {
      // Whole-block tiles would read and write past the C channels of a pixel.
      columns<I, NV, true>(a, x, a.outW, oy, a.bias, a.act, scratch);
      continue;
    }
    int32_t left, tileEnd;
    // For outW 13, pads of 1 and stride 1, left is 1 and the interior 11, so tiles cover pixels 1
    // to 8 and columns handles 0 and 9 to 12.
    rowSplit(a, 4, left, tileEnd);
    columns<I, NV, false>(a, x, left, oy, a.bias, a.act, scratch);
    for (; x < tileEnd; x += 4) {
      if (k3x3s1)
        tile3x3s1<I, NV>(a, x, oy, iy0, ky0, ky1);
      else
        tileGeneral<I, NV>(a, x, oy, iy0, ky0, ky1);
    }
    // Takes both the interior pixels that do not fill a tile and those whose window reaches into
    // the right padding.
    columns<I, NV, false>(a, x, a.outW, oy, a.bias, a.act, scratch);
  }
  return true;
}

// Entry for callers that drive the pixel range themselves; it chooses the narrow or whole-block
// form from outC, as run does.
template <class I, int NV>
ZAI_DEPTHWISE_TARGET void columnsEntry(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                                       const FusedActivation* act, float* scratch) {
  // One block is enough, since columns copies each pixel out before it computes the next.
  alignas(64) float local[I::W * NV];
  if (scratch == nullptr) scratch = local;
  if (a.outC < I::W * NV)
    columns<I, NV, true>(a, x, xEnd, oy, bias, act, scratch);
  else
    columns<I, NV, false>(a, x, xEnd, oy, bias, act, scratch);
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
