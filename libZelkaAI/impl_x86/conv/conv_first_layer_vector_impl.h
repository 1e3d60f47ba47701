// Body of the first-layer kernels, included once per instruction set by
// conv_first_layer_sse.cpp and conv_first_layer_avx2.cpp with ZAI_CONV_TARGET
// defined; I is ConvSse or ConvAvx2. 3x3 stride 2 over a 1- or 3-channel
// image, float or 8-bit rows, tiles of four pixels by one channel block.

#include "impl_x86/conv/first_layer_rows.h"
#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// One tile of up to four pixels from column ox; kChecked tests every column
// against the row (only tiles touching the left or right edge need it).
template <class I, int IC, int NV, bool kChecked>
ZAI_CONV_TARGET inline void firstLayerTile(const ConvArgs& a, const float* const* rows, int32_t ox, int tp,
                                           float* yrow, const float* biasBlock) {
  constexpr int B = I::W * NV;
  const int32_t oc = a.outC;
  const int32_t blocks = (oc + B - 1) / B;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    typename I::T acc[4][NV];
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t)
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = I::load(biasBlock + c + I::W * i);
    const float* w = a.weight + int64_t(j) * 9 * IC * B;
    ZAI_CONV_UNROLL for (int ky = 0; ky < 3; ++ky) {
      const float* r = rows[ky];
      ZAI_CONV_UNROLL for (int kx = 0; kx < 3; ++kx) {
        for (int ci = 0; ci < IC; ++ci, w += B) {
          typename I::T wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = I::load(w + I::W * i);
          ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
            if (kChecked && t >= tp) break;
            const int32_t col = 2 * (ox + t) - a.padLeft + kx;
            if (kChecked && (col < 0 || col >= a.inW)) continue;
            const typename I::T xv = I::broadcast(r + col * IC + ci);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = I::madd(xv, wv[i], acc[t][i]);
          }
        }
      }
    }
    const int valid = convMin(B, oc - c);
    if (tp == 4) {
      float* out[4];
      ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) out[t] = yrow + int64_t(ox + t) * oc + c;
      I::template storeTile<4, NV>(out, acc, valid, a.act);
    } else {
      for (int t = 0; t < tp; ++t) {
        float* out[1] = {yrow + int64_t(ox + t) * oc + c};
        I::template storeTile<1, NV>(out, &acc[t], valid, a.act);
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
  const int32_t W = a.outW;
  const int tp = W < 4 ? W : 4;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const float* rows[3];
    window.advance(oy, rows);
    float* yrow = a.output + int64_t(oy) * W * a.outC;
    for (int32_t ox = 0; ox < W; ox += 4) {
      if (ox + 4 > W && ox >= 1) ox = W - 4;
      const bool inside = 2 * ox - a.padLeft >= 0 && 2 * (ox + tp - 1) - a.padLeft + 2 < a.inW;
      if (inside) firstLayerTile<I, IC, NV, false>(a, rows, ox, tp, yrow, biasBlock);
      else firstLayerTile<I, IC, NV, true>(a, rows, ox, tp, yrow, biasBlock);
    }
  }
  convScratchFree(biasBlock);
  return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
