#pragma once
// Bias loads and stores of the register-tiled AVX+FMA kernels, over the 4-
// and 8-float FMA vector types, so one tile template serves both the
// 4-channel and the 16/24-channel kernels.

#include <immintrin.h>

#include <cstring>

#include "impl_x86/common/vector_traits.h"
#include "impl_x86/conv/conv_avx_util.h"

namespace ZAI_NS {
namespace x86 {

// Bias block of NV vectors from channel c; lanes past `valid` (or all, with no
// bias) read zero.
template <class Vt, int NV>
ZAI_TARGET_AVX_FMA inline void convTiledBias(const float* bias, int c, int valid, typename Vt::T* v) {
  constexpr int B = Vt::W * NV;
  if (bias != nullptr && valid >= B) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = Vt::load(bias + c + Vt::W * i);
    return;
  }
  alignas(32) float tmp[B] = {};
  if (bias != nullptr) std::memcpy(tmp, bias + c, sizeof(float) * static_cast<size_t>(valid));
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = Vt::load(tmp + Vt::W * i);
}

// Relu when fused, then the block's first `valid` floats.
template <class Vt, int NV>
ZAI_TARGET_AVX_FMA inline void convTiledStore(float* dst, typename Vt::T* v, int valid, bool relu) {
  constexpr int B = Vt::W * NV;
  if (relu) ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) v[i] = Vt::max(v[i], Vt::zero());
  if (valid >= B) {
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) Vt::store(dst + Vt::W * i, v[i]);
    return;
  }
  alignas(32) float tmp[B];
  ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) Vt::store(tmp + Vt::W * i, v[i]);
  std::memcpy(dst, tmp, sizeof(float) * static_cast<size_t>(valid));
}

}  // namespace x86
}  // namespace ZAI_NS
