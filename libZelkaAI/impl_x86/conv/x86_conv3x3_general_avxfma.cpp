// General register-tiled 3x3 kernels (AVX+FMA): any pads and dilations. The
// pixels whose window crosses a row end are computed one at a time over the
// clipped window, the rest of the row in register tiles without edge tests.
// Taps are added in kernel row, kernel column, input channel order.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vec.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// One clipped pixel per call; kFma selects fused multiply-add, else a
// multiply then an add (the 4-channel edge routine).
template <class Vt, int NV, bool kFma>
ZAI_TARGET_AVX_FMA inline void x86EdgePixel(const ConvArgs& a, int32_t x, int32_t oy, bool relu) {
  constexpr int B = Vt::W * NV;
  using V = typename Vt::T;
  const int32_t ic = a.inC, oc = a.outC, kW = a.kernelW, kH = a.kernelH;
  const int32_t y0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1, kx0, kx1;
  convTapRange(y0, a.inH, kH, a.dilationH, ky0, ky1);
  // Input column under tap 0, negative when the window starts in the padding: x = 0, stride 1 and
  // pad 1 give -1, so tap 0 is dropped and taps 1 and 2 remain.
  const int32_t b0 = x * a.strideW - a.padLeft;
  convTapRange(b0, a.inW, kW, a.dilationW, kx0, kx1);
  const int32_t blocks = (oc + B - 1) / B;
  float* y = a.output + (int64_t(oy) * a.outW + x) * oc;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    const int valid = convMin(B, oc - c);
    V acc[NV];
    convTiledBias<Vt, NV>(a.bias, c, valid, acc);
    const float* wb = a.weight + int64_t(j) * kH * kW * ic * B;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + int64_t(y0 + ky * a.dilationH) * a.inW * ic;
      for (int32_t kx = kx0; kx < kx1; ++kx) {
        const float* xp = row + int64_t(b0 + kx * a.dilationW) * ic;
        // Recomputed for each tap because clipping may skip columns; the offset counts the full
        // kernel width kW, not the taps that remain.
        const float* w = wb + (int64_t(ky) * kW + kx) * ic * B;
        for (int32_t ci = 0; ci < ic; ++ci, w += B) {
          const V xv = Vt::set1(xp[ci]);
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) {
            const V wv = Vt::load(w + Vt::W * i);
            // The split form rounds after the multiply and again after the add, so its last bits
            // can differ from the fused form.
            if (kFma)
              acc[i] = Vt::madd(xv, wv, acc[i]);
            else
              acc[i] = Vt::add(acc[i], Vt::mul(xv, wv));
          }
        }
      }
    }
    convTiledStore<Vt, NV>(y + c, acc, valid, relu);
  }
}

// Interior tile of T pixels from x0: every tap lies inside the input.
template <class Vt, int T, int NV>
ZAI_TARGET_AVX_FMA inline void x86GeneralTile(const ConvArgs& a, int32_t x0, int32_t oy, int32_t ky0, int32_t ky1,
                                              bool relu) {
  constexpr int B = Vt::W * NV;
  using V = typename Vt::T;
  const int32_t ic = a.inC, oc = a.outC, kW = a.kernelW, kH = a.kernelH;
  const int32_t y0 = oy * a.strideH - a.padTop;
  const int32_t blocks = (oc + B - 1) / B;
  // Distances in floats between neighbouring pixels and neighbouring taps: with 8 input channels,
  // stride 1 and dilation 2 they are 8 and 16.
  const int64_t pixelStep = int64_t(a.strideW) * ic;
  const int64_t tapStep = int64_t(a.dilationW) * ic;
  float* y = a.output + (int64_t(oy) * a.outW + x0) * oc;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    const int valid = convMin(B, oc - c);
    V acc[T][NV];
    convTiledBias<Vt, NV>(a.bias, c, valid, acc[0]);
    ZAI_CONV_UNROLL for (int t = 1; t < T; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = acc[0][i];
    const float* wb = a.weight + int64_t(j) * kH * kW * ic * B;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      // Start of pixel x0's window with the pad taken off. No column is tested, so x0 to x0 + T -
      // 1 must all be interior; the rows are already clipped by ky0 and ky1.
      const float* row = a.input + (int64_t(y0 + ky * a.dilationH) * a.inW + x0 * a.strideW - a.padLeft) * ic;
      for (int32_t kx = 0; kx < kW; ++kx) {
        const float* xp = row + kx * tapStep;
        const float* w = wb + (int64_t(ky) * kW + kx) * ic * B;
        for (int32_t ci = 0; ci < ic; ++ci, w += B) {
          V wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = Vt::load(w + Vt::W * i);
          ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
            const V xv = Vt::set1(xp[t * pixelStep + ci]);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = Vt::madd(xv, wv[i], acc[t][i]);
          }
        }
      }
    }
    ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) convTiledStore<Vt, NV>(y + int64_t(t) * oc + c, acc[t], valid, relu);
  }
}

// Fused edge pixels for the 16-channel kernel, matching the tiles' arithmetic. run advances column
// by reference, so the caller's tile loop carries on where the edge stopped.
struct EdgeRoutineOc16 {
  ZAI_TARGET_AVX_FMA static void run(const ConvArgs& a, int32_t& column, int32_t limit, int32_t oy, bool relu) {
    for (; column < limit; ++column) x86EdgePixel<AvxFmaVec, 2, true>(a, column, oy, relu);
  }
};
// Ignores the relu flag because the callee works it out from a.act itself.
struct EdgeRoutineOc4 {
  static void run(const ConvArgs& a, int32_t& column, int32_t limit, int32_t oy, bool) {
    x86ConvEdgePixelsOc4(a, column, limit, oy);
  }
};

template <class Vt, int T, int NV, class Edge>
ZAI_TARGET_AVX_FMA bool x86ConvGeneral(const ConvArgs& a) {
  const bool relu = a.act.kind == 1;
  const int32_t W = a.outW;
  int32_t left, end;
  convInteriorColumns(a, left, end);
  // Interior columns are rounded down to whole tiles: left = 1, end = 31 and T = 4 give 29, so
  // columns 29 and 30 go to the edge routine, where no column is clipped from their window. In the
  // 4-channel kernel such columns use the unfused arithmetic, so changing T can change last bits.
  const int32_t tilesEnd = left + T * ((end - left) / T);
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t y0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    // Depends on the output row only, so one range serves all tiles of the row; edge pixels work
    // out their own.
    convTapRange(y0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
    int32_t column = 0;
    Edge::run(a, column, left, oy, relu);
    for (; column < tilesEnd; column += T) x86GeneralTile<Vt, T, NV>(a, column, oy, ky0, ky1, relu);
    Edge::run(a, column, W, oy, relu);
  }
  return true;
}

}  // namespace

void x86ConvEdgePixelsOc4(const ConvArgs& a, int32_t& column, int32_t limit, int32_t oy) {
  // A limit beyond the row is accepted; column ends at the clamped limit, or stays put if it is
  // already there or past it.
  if (limit > a.outW) limit = a.outW;
  const bool relu = a.act.kind == 1;
  for (; column < limit; ++column) x86EdgePixel<AvxFmaVec4, 1, false>(a, column, oy, relu);
}

bool x86ConvKernel3x3s1GeneralOc16(const ConvArgs& a) { return x86ConvGeneral<AvxFmaVec, 4, 2, EdgeRoutineOc16>(a); }
bool x86ConvKernel3x3GeneralOc4(const ConvArgs& a) { return x86ConvGeneral<AvxFmaVec4, 6, 1, EdgeRoutineOc4>(a); }

}  // namespace x86
}  // namespace ZAI_NS
