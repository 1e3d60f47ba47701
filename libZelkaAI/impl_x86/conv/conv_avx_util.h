#pragma once
// AVX pieces shared by the AVX2+FMA and AVX+FMA convolution kernels: bias
// loads and stores that stay inside a pixel when the block is wider than the
// layer's output channels, and the stores that pass through the fused
// activation.

#include <immintrin.h>

#include <cstring>

#include "impl_x86/common/vector_traits.h"
#include "impl_x86/conv/conv_args.h"

namespace ZAI_NS {
namespace x86 {

// Eight bias values from channel c; lanes from `valid` on (all without a
// bias) read zero. Values, not memory, so accumulators stay in registers.
ZAI_TARGET_AVX_FMA inline __m256 convBiasVecAvx(const float* bias, int c, int valid) {
  if (bias != nullptr && valid >= 8) return _mm256_loadu_ps(bias + c);
  alignas(32) float tmp[8] = {};
  if (bias != nullptr && valid > 0) std::memcpy(tmp, bias + c, sizeof(float) * static_cast<size_t>(valid));
  return _mm256_load_ps(tmp);
}

// Stores eight floats at dst, or only the first `valid` (none when <= 0).
ZAI_TARGET_AVX_FMA inline void convStoreVecAvx(float* dst, __m256 v, int valid) {
  if (valid >= 8) {
    _mm256_storeu_ps(dst, v);
    return;
  }
  if (valid <= 0) return;
  alignas(32) float tmp[8];
  _mm256_store_ps(tmp, v);
  std::memcpy(dst, tmp, sizeof(float) * static_cast<size_t>(valid));
}

template <int NV>
ZAI_TARGET_AVX_FMA inline void convLoadBiasAvx(const float* bias, int c, int valid, __m256* v) {
  if (bias != nullptr && valid >= 8 * NV) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = _mm256_loadu_ps(bias + c + 8 * i);
    return;
  }
  alignas(32) float tmp[8 * NV] = {};
  if (bias != nullptr) std::memcpy(tmp, bias + c, sizeof(float) * static_cast<size_t>(valid));
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = _mm256_load_ps(tmp + 8 * i);
}

template <int NV>
ZAI_TARGET_AVX_FMA inline void convStoreAvx(float* dst, const __m256* v, int valid) {
  if (valid >= 8 * NV) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) _mm256_storeu_ps(dst + 8 * i, v[i]);
    return;
  }
  alignas(32) float tmp[8 * NV];
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) _mm256_store_ps(tmp + 8 * i, v[i]);
  std::memcpy(dst, tmp, sizeof(float) * static_cast<size_t>(valid));
}

// Relu-only store of the register-tiled kernels.
template <int NV>
ZAI_TARGET_AVX_FMA inline void convStoreReluAvx(float* dst, __m256* v, int valid, bool relu) {
  if (relu) {
    const __m256 zero = _mm256_setzero_ps();
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = _mm256_max_ps(v[i], zero);
  }
  convStoreAvx<NV>(dst, v, valid);
}

// Stores T pixels of NV registers each (8 * NV floats per pixel, pixel t at
// dst[t]) through the fused activation helpers of the AVX2+FMA kernels.
template <int T, int NV>
ZAI_TARGET_AVX2_FMA inline void convStoreTileAvx2(float* const* dst, __m256 (*acc)[NV], int valid,
                                                  const ConvActivation& act) {
  static_assert(NV == 1 || NV == 2, "blocks of 8 or 16 floats");
  if (act.kind == 0) {
    ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) convStoreAvx<NV>(dst[t], acc[t], valid);
    return;
  }
  alignas(32) float tmp[T][8 * NV];
  ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i)
      _mm256_store_ps(tmp[t] + 8 * i, acc[t][i]);
  if (T == 4) {
    if (NV == 1)
      convActivate8x4(act, tmp[0], tmp[1 % T], tmp[2 % T], tmp[3 % T]);
    else
      convActivate16x4(act, tmp[0], tmp[1 % T], tmp[2 % T], tmp[3 % T]);
  } else {
    ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
      if (NV == 1)
        convActivate8(act, tmp[t]);
      else
        convActivate16(act, tmp[t]);
    }
  }
  const size_t n = sizeof(float) * static_cast<size_t>(valid < 8 * NV ? valid : 8 * NV);
  ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) std::memcpy(dst[t], tmp[t], n);
}

}  // namespace x86
}  // namespace ZAI_NS
