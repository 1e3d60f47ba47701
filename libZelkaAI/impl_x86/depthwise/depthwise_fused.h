#pragma once
// Fused activation on blocks the AVX2 kernels have just stored. With the
// Activation layer at hand this goes through the shared store helpers; a raw
// call without one (tests, benchmarks) uses the same formulas here. Kind 6
// is one fused multiply-add of slope and min(x, 0) onto max(x, 0).

#include <immintrin.h>

#include "impl_x86/depthwise/depthwise_args.h"
#include "operators/fused_activation.h"

namespace ZAI_NS {
namespace x86 {

__attribute__((target("avx2,fma"))) inline void applyFused8(const FusedActivation& act, float* p) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 v = _mm256_loadu_ps(p);
  __m256 r;
  switch (act.kind) {
    case 1:
      r = _mm256_max_ps(v, zero);
      break;
    case 2:
      r = _mm256_min_ps(_mm256_max_ps(v, zero), _mm256_set1_ps(act.boundedReluMax));
      break;
    case 6:
      r = _mm256_fmadd_ps(_mm256_set1_ps(act.leakySlope), _mm256_min_ps(v, zero), _mm256_max_ps(v, zero));
      break;
    default:
      return;
  }
  _mm256_storeu_ps(p, r);
}

template <int B>
__attribute__((target("avx2,fma"))) inline void applyFusedBlock(const DepthwiseArgs& a, const FusedActivation& act,
                                                                float* p) {
  static_assert(B == 8 || B == 16);
  if (a.actLayer != nullptr) {
    if (B == 8)
      applyFusedActivation8(a.actLayer, p);
    else
      applyFusedActivation16(a.actLayer, p);
    return;
  }
  for (int i = 0; i < B; i += 8) applyFused8(act, p + i);
}

template <int B>
__attribute__((target("avx2,fma"))) inline void applyFusedBlocks4(const DepthwiseArgs& a, const FusedActivation& act,
                                                                  float* p0, float* p1, float* p2, float* p3) {
  static_assert(B == 8 || B == 16);
  if (a.actLayer != nullptr) {
    if (B == 8)
      applyFusedActivation8x4(a.actLayer, p0, p1, p2, p3);
    else
      applyFusedActivation16x4(a.actLayer, p0, p1, p2, p3);
    return;
  }
  for (float* p : {p0, p1, p2, p3})
    for (int i = 0; i < B; i += 8) applyFused8(act, p + i);
}

}  // namespace x86
}  // namespace ZAI_NS
