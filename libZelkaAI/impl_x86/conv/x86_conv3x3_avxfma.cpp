// Register-tiled 3x3 kernels with a fixed tile (AVX+FMA): T pixels of one
// row by one channel block in registers; neighbouring pixels share the input
// columns of each kernel row and channel. Loop order: row, tile, block,
// kernel row, input channel, kernel column, pixel.

#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vec.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// kChecked: some column of the tile lies outside the row (reads as zero), or
// the row is narrower than the tile (tp < T).
template <class Vt, int T, int NV, int S, int D, bool kChecked>
ZAI_TARGET_AVX_FMA inline void x86Tile3x3(const ConvArgs& a, float* yrow, int32_t y0, int32_t ky0, int32_t ky1,
                                          int32_t x0, int tp, bool relu) {
  constexpr int B = Vt::W * NV;
  using V = typename Vt::T;
  const int32_t ic = a.inC, oc = a.outC;
  const int32_t blocks = (oc + B - 1) / B;
  const int32_t colBase = x0 * S - a.padLeft;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    const int valid = convMin(B, oc - c);
    V acc[T][NV];
    convTiledBias<Vt, NV>(a.bias, c, valid, acc[0]);
    ZAI_CONV_UNROLL for (int t = 1; t < T; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = acc[0][i];
    const float* wb = a.weight + int64_t(j) * 9 * ic * B;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + int64_t(y0 + ky * a.dilationH) * a.inW * ic;
      for (int32_t ci = 0; ci < ic; ++ci) {
        // Each column is broadcast where it is used: all of a wide tile's
        // columns at once would not fit the registers beside the tile.
        ZAI_CONV_UNROLL for (int kx = 0; kx < 3; ++kx) {
          const float* w = wb + ((int64_t(ky) * 3 + kx) * ic + ci) * B;
          V wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = Vt::load(w + Vt::W * i);
          ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
            const int32_t col = colBase + t * S + kx * D;
            const V xv =
                (kChecked && (col < 0 || col >= a.inW)) ? Vt::set1(0.0f) : Vt::set1(row[int64_t(col) * ic + ci]);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = Vt::madd(xv, wv[i], acc[t][i]);
          }
        }
      }
    }
    ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
      if (kChecked && t >= tp) break;
      convTiledStore<Vt, NV>(yrow + int64_t(x0 + t) * oc + c, acc[t], valid, relu);
    }
  }
}

template <class Vt, int T, int NV, int S, int D>
ZAI_TARGET_AVX_FMA bool x86Conv3x3Tiled(const ConvArgs& a) {
  constexpr int NC = (T - 1) * S + 2 * D + 1;
  const bool relu = a.act.kind == 1;
  const int32_t W = a.outW;
  const int tp = W < T ? W : T;
  for (int32_t yo = 0; yo < a.outH; ++yo) {
    const int32_t y0 = yo * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(y0, a.inH, 3, a.dilationH, ky0, ky1);
    float* yrow = a.output + int64_t(yo) * W * a.outC;
    for (int32_t x0 = 0; x0 < W; x0 += T) {
      if (x0 + T > W && x0 >= 1) x0 = W - T;
      const int32_t colBase = x0 * S - a.padLeft;
      const bool inside = tp == T && colBase >= 0 && colBase + NC - 1 < a.inW;
      if (inside)
        x86Tile3x3<Vt, T, NV, S, D, false>(a, yrow, y0, ky0, ky1, x0, tp, relu);
      else
        x86Tile3x3<Vt, T, NV, S, D, true>(a, yrow, y0, ky0, ky1, x0, tp, relu);
    }
  }
  return true;
}

}  // namespace

bool x86ConvKernel3x3s1Oc16(const ConvArgs& a) { return x86Conv3x3Tiled<AvxFmaVec, 4, 2, 1, 1>(a); }
bool x86ConvKernel3x3s1Oc24(const ConvArgs& a) { return x86Conv3x3Tiled<AvxFmaVec, 3, 3, 1, 1>(a); }
bool x86ConvKernel3x3s1Oc4(const ConvArgs& a) { return x86Conv3x3Tiled<AvxFmaVec4, 6, 1, 1, 1>(a); }
bool x86ConvKernel3x3s2Oc16(const ConvArgs& a) { return x86Conv3x3Tiled<AvxFmaVec, 4, 2, 2, 1>(a); }
bool x86ConvKernel3x3s2d2Oc4(const ConvArgs& a) { return x86Conv3x3Tiled<AvxFmaVec4, 6, 1, 2, 2>(a); }

}  // namespace x86
}  // namespace ZAI_NS
