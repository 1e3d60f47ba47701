#pragma once
// SSE pieces shared by the SSE convolution kernels: the inline fused
// activation and block-wide bias loads and stores that stay inside a pixel
// when the block is wider than the layer's output channels.

#include <immintrin.h>

#include <cstring>

#include "impl_x86/conv/conv_args.h"

namespace ZAI_NS {
namespace x86 {

// Kind 6 is min(x, 0) * slope + max(x, 0): a multiply, then an add.
inline __m128 convActSse(const ConvActivation& act, __m128 v) {
  const __m128 zero = _mm_setzero_ps();
  switch (act.kind) {
    case 1:
      return _mm_max_ps(v, zero);
    case 2:
      return _mm_min_ps(_mm_max_ps(v, zero), _mm_set1_ps(act.alpha));
    case 6:
      return _mm_add_ps(_mm_mul_ps(_mm_min_ps(v, zero), _mm_set1_ps(act.alpha)), _mm_max_ps(v, zero));
    default:
      return v;
  }
}

// Stores nv vectors (4 * nv floats) at dst, or only the first `valid` floats.
template <int NV>
inline void convStoreSse(float* dst, const __m128* v, int valid) {
  if (valid >= 4 * NV) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) _mm_storeu_ps(dst + 4 * i, v[i]);
    return;
  }
  alignas(16) float tmp[4 * NV];
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) _mm_store_ps(tmp + 4 * i, v[i]);
  std::memcpy(dst, tmp, sizeof(float) * static_cast<size_t>(valid));
}

// Loads 4 * nv bias values from channel c; lanes past `valid` (or all, with
// no bias) read zero.
template <int NV>
inline void convLoadBiasSse(const float* bias, int c, int valid, __m128* v) {
  if (bias != nullptr && valid >= 4 * NV) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = _mm_loadu_ps(bias + c + 4 * i);
    return;
  }
  alignas(16) float tmp[4 * NV] = {};
  if (bias != nullptr) std::memcpy(tmp, bias + c, sizeof(float) * static_cast<size_t>(valid));
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = _mm_load_ps(tmp + 4 * i);
}

}  // namespace x86
}  // namespace ZAI_NS
