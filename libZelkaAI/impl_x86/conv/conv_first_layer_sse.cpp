// First-layer SSE kernels: 3x3 stride 2 over a 1- or 3-channel image, float
// or 8-bit rows, tiles of four pixels by 4, 8 or 12 channels. Multiply, then add.

#include "impl_x86/conv/first_layer_rows.h"
#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/conv/conv_sse_util.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// One tile of up to four pixels from column ox; kChecked tests every column
// against the row (only tiles touching the left or right edge need it).
template <int IC, int NV, bool kChecked>
inline void firstLayerTileSse(const ConvArgs& a, const float* const* rows, int32_t ox, int tp,
                              float* yrow, const float* biasBlock) {
  constexpr int B = 4 * NV;
  const int32_t oc = a.outC;
  const int32_t blocks = (oc + B - 1) / B;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    __m128 acc[4][NV];
    ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t)
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_loadu_ps(biasBlock + c + 4 * i);
    const float* w = a.weight + int64_t(j) * 9 * IC * B;
    ZAI_CONV_UNROLL for (int ky = 0; ky < 3; ++ky) {
      const float* r = rows[ky];
      ZAI_CONV_UNROLL for (int kx = 0; kx < 3; ++kx) {
        for (int ci = 0; ci < IC; ++ci, w += B) {
          __m128 wv[NV];
          ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm_loadu_ps(w + 4 * i);
          ZAI_CONV_UNROLL for (int t = 0; t < 4; ++t) {
            if (kChecked && t >= tp) break;
            const int32_t col = 2 * (ox + t) - a.padLeft + kx;
            if (kChecked && (col < 0 || col >= a.inW)) continue;
            const __m128 xv = _mm_set1_ps(r[col * IC + ci]);
            ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = _mm_add_ps(acc[t][i], _mm_mul_ps(xv, wv[i]));
          }
        }
      }
    }
    const int valid = convMin(B, oc - c);
    for (int t = 0; t < tp; ++t) {
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = convActSse(a.act, acc[t][i]);
      convStoreSse<NV>(yrow + int64_t(ox + t) * oc + c, acc[t], valid);
    }
  }
}

template <int IC, int NV>
bool firstLayerSse(const ConvArgs& a) {
  if (a.input == nullptr && a.inputU8 == nullptr) return false;
  if (a.outH < 1 || a.outW < 1) return true;
  float* biasBlock = convBiasBlock(a, 4 * NV);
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
      if (inside) firstLayerTileSse<IC, NV, false>(a, rows, ox, tp, yrow, biasBlock);
      else firstLayerTileSse<IC, NV, true>(a, rows, ox, tp, yrow, biasBlock);
    }
  }
  convScratchFree(biasBlock);
  return true;
}

}  // namespace

bool convKernel3x3s2In1Oc4Sse(const ConvArgs& a) { return firstLayerSse<1, 1>(a); }
bool convKernel3x3s2In3Oc4Sse(const ConvArgs& a) { return firstLayerSse<3, 1>(a); }
bool convKernel3x3s2In3Oc8Sse(const ConvArgs& a) { return firstLayerSse<3, 2>(a); }
bool convKernel3x3s2In3Oc12Sse(const ConvArgs& a) { return firstLayerSse<3, 3>(a); }

bool convKernel3x3s2In1Oc4Sse(core::Conv& layer) {
  return runConvKernel(layer, 12, ConvFuse::kDisabled, convKernel3x3s2In1Oc4Sse, true);
}
bool convKernel3x3s2In3Oc4Sse(core::Conv& layer) {
  return runConvKernel(layer, 12, ConvFuse::kDisabled, convKernel3x3s2In3Oc4Sse, true);
}
bool convKernel3x3s2In3Oc8Sse(core::Conv& layer) {
  return runConvKernel(layer, 11, ConvFuse::kDisabled, convKernel3x3s2In3Oc8Sse, true);
}
bool convKernel3x3s2In3Oc12Sse(core::Conv& layer) {
  return runConvKernel(layer, 10, ConvFuse::kDisabled, convKernel3x3s2In3Oc12Sse, true);
}

}  // namespace x86
}  // namespace ZAI_NS
