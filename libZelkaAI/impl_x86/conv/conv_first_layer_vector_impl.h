// Body of the first-layer kernels, included once per instruction set by
// conv_first_layer_sse.cpp and conv_first_layer_avx2.cpp with ZAI_CONV_TARGET
// defined; I is ConvSse or ConvAvx2. 3x3 stride 2 over a 1- or 3-channel
// image, float or 8-bit rows, tiles of P pixels by one channel block. A
// single-vector block takes eight pixels, so that enough independent
// accumulators hide the FMA latency; wider blocks take four.

#include "impl_x86/conv/first_layer_rows.h"
#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <int NV>
constexpr int kFirstLayerTile = NV == 1 ? 8 : 4;

// One tile of up to P pixels from column ox; kChecked tests every column
// against the row (only tiles touching the left or right edge need it).
template <class I, int IC, int NV, bool kChecked>
ZAI_CONV_TARGET inline void firstLayerTile(const ConvArgs& a, const float* const* rows, int32_t ox, int tp, float* yrow,
                                           const float* biasBlock) {
  constexpr int B = I::W * NV;
  constexpr int P = kFirstLayerTile<NV>;
  const int32_t oc = a.outC;
  const int32_t blocks = (oc + B - 1) / B;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    typename I::T acc[P * NV];
    ZAI_CONV_UNROLL for (int t = 0; t < P; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t * NV + i] =
        I::load(biasBlock + c + I::W * i);
    const float* w = a.weight + int64_t(j) * 9 * IC * B;
    // Column of the tile's first tap; every other tap is a constant step on.
    const int32_t col0 = 2 * ox - a.padLeft;
    ZAI_CONV_UNROLL for (int ky = 0; ky < 3; ++ky) {
      const float* r = rows[ky];
      // Kept as a loop: unrolled, the compiler holds the input columns that
      // neighbouring taps share in registers and spills the accumulators.
      _Pragma("GCC unroll 1") for (int kx = 0; kx < 3; ++kx) {
        ZAI_CONV_UNROLL for (int ci = 0; ci < IC; ++ci, w += B) {
          typename I::T wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = I::load(w + I::W * i);
          ZAI_CONV_UNROLL for (int t = 0; t < P; ++t) {
            if (kChecked && t >= tp) break;
            const int32_t col = col0 + 2 * t + kx;
            if (kChecked && (col < 0 || col >= a.inW)) continue;
            const typename I::T xv = I::broadcast(r + int64_t(col0) * IC + ((2 * t + kx) * IC + ci));
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t * NV + i] = I::madd(xv, wv[i], acc[t * NV + i]);
          }
        }
      }
    }
    const int valid = convMin(B, oc - c);
    // The accumulators go to memory before any store: the stores may call
    // the activation helpers, and a value live across a call would keep its
    // accumulator spilled through the whole tap loop. The stores read them
    // in place: a copy into a second array was moved in halves and stalled
    // every full-width load after it.
    typename I::T res[P][NV];
    ZAI_CONV_UNROLL for (int t = 0; t < P; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) res[t][i] =
        acc[t * NV + i];
    for (int g = 0; g < tp; g += 4) {
      // Groups of four, the width of the stores' activation helpers.
      const int m = tp - g < 4 ? tp - g : 4;
      float* out[4];
      for (int t = 0; t < m; ++t) out[t] = yrow + int64_t(ox + g + t) * oc + c;
      if (m == 4) {
        I::template storeTile<4, NV>(out, res + g, valid, a.act);
      } else {
        for (int t = 0; t < m; ++t) I::template storeTile<1, NV>(&out[t], &res[g + t], valid, a.act);
      }
    }
  }
}

template <class I, int IC, int NV>
ZAI_CONV_TARGET bool firstLayer(const ConvArgs& a) {
  if (a.input == nullptr && a.inputU8 == nullptr) return false;
  if (a.outH < 1 || a.outW < 1) return true;
  float* biasBlock = convBiasBlock(a, I::W * NV);
  if (biasBlock == nullptr) return false;
  FirstLayerRows window(a);
  if (!window.ok()) {
    convScratchFree(biasBlock);
    return false;
  }
  constexpr int P = kFirstLayerTile<NV>;
  const int32_t W = a.outW;
  const int tp = W < P ? W : P;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const float* rows[3];
    window.advance(oy, rows);
    float* yrow = a.output + int64_t(oy) * W * a.outC;
    for (int32_t ox = 0; ox < W; ox += P) {
      // The last tile moves back to end at the row's end (recomputing a few pixels).
      if (ox + P > W && ox >= 1) ox = W - P;
      const bool inside = 2 * ox - a.padLeft >= 0 && 2 * (ox + tp - 1) - a.padLeft + 2 < a.inW;
      if (inside)
        firstLayerTile<I, IC, NV, false>(a, rows, ox, tp, yrow, biasBlock);
      else
        firstLayerTile<I, IC, NV, true>(a, rows, ox, tp, yrow, biasBlock);
    }
  }
  convScratchFree(biasBlock);
  return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
