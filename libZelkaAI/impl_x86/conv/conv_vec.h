#pragma once
// 4- and 8-float vector forms for the register-tiled AVX+FMA kernels, so one
// tile template serves both the 4-channel and the 16/24-channel kernels.

#include <immintrin.h>

#include <cstring>

#include "impl_x86/conv/conv_avx_util.h"

namespace ZAI_NS {
namespace x86 {

struct ConvVec8 {
  using V = __m256;
  static constexpr int kLanes = 8;
  ZAI_CONV_AVX_FMA static inline V load(const float* p) { return _mm256_loadu_ps(p); }
  ZAI_CONV_AVX_FMA static inline V set1(float v) { return _mm256_set1_ps(v); }
  ZAI_CONV_AVX_FMA static inline V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  ZAI_CONV_AVX_FMA static inline V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  ZAI_CONV_AVX_FMA static inline V add(V a, V b) { return _mm256_add_ps(a, b); }
  ZAI_CONV_AVX_FMA static inline V relu(V v) { return _mm256_max_ps(v, _mm256_setzero_ps()); }
  ZAI_CONV_AVX_FMA static inline void store(float* p, V v) { _mm256_storeu_ps(p, v); }
};

struct ConvVec4 {
  using V = __m128;
  static constexpr int kLanes = 4;
  ZAI_CONV_AVX_FMA static inline V load(const float* p) { return _mm_loadu_ps(p); }
  ZAI_CONV_AVX_FMA static inline V set1(float v) { return _mm_set1_ps(v); }
  ZAI_CONV_AVX_FMA static inline V fma(V a, V b, V c) { return _mm_fmadd_ps(a, b, c); }
  ZAI_CONV_AVX_FMA static inline V mul(V a, V b) { return _mm_mul_ps(a, b); }
  ZAI_CONV_AVX_FMA static inline V add(V a, V b) { return _mm_add_ps(a, b); }
  ZAI_CONV_AVX_FMA static inline V relu(V v) { return _mm_max_ps(v, _mm_setzero_ps()); }
  ZAI_CONV_AVX_FMA static inline void store(float* p, V v) { _mm_storeu_ps(p, v); }
};

// Bias block of NV vectors from channel c; lanes past `valid` (or all, with no
// bias) read zero.
template <class Vt, int NV>
ZAI_CONV_AVX_FMA inline void convTiledBias(const float* bias, int c, int valid, typename Vt::V* v) {
  constexpr int B = Vt::kLanes * NV;
  if (bias != nullptr && valid >= B) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = Vt::load(bias + c + Vt::kLanes * i);
    return;
  }
  alignas(32) float tmp[B] = {};
  if (bias != nullptr) std::memcpy(tmp, bias + c, sizeof(float) * static_cast<size_t>(valid));
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = Vt::load(tmp + Vt::kLanes * i);
}

// Relu when fused, then the block's first `valid` floats.
template <class Vt, int NV>
ZAI_CONV_AVX_FMA inline void convTiledStore(float* dst, typename Vt::V* v, int valid, bool relu) {
  constexpr int B = Vt::kLanes * NV;
  if (relu)
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = Vt::relu(v[i]);
  if (valid >= B) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) Vt::store(dst + Vt::kLanes * i, v[i]);
    return;
  }
  alignas(32) float tmp[B];
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) Vt::store(tmp + Vt::kLanes * i, v[i]);
  std::memcpy(dst, tmp, sizeof(float) * static_cast<size_t>(valid));
}

}  // namespace x86
}  // namespace ZAI_NS
