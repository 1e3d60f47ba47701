#pragma once
// What the shared depthwise and grouped bodies need of an instruction set
// beyond the vector operations: partial loads and the stores through the
// fused activation. SSE applies the activation to the registers before the
// store, with LeakyRelu as max(x, 0) + slope * min(x, 0) in two roundings;
// AVX2+FMA stores first and passes the stored blocks through the runtime's
// fused-activation helpers (depthwise_fused.h).

#include <cstdint>

#include "impl_x86/common/vector_traits.h"
#include "impl_x86/depthwise/depthwise_args.h"
#include "impl_x86/depthwise/depthwise_fused.h"

namespace ZAI_NS {
namespace x86 {

struct DepthwiseSse : SseVec {
  // Lanes [0, n) of a 4-float group, zero beyond; n may exceed 4.
  static inline T loadPartial(const float* p, int32_t n) {
    if (n >= 4) return _mm_loadu_ps(p);
    alignas(16) float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) t[i] = p[i];
    return _mm_load_ps(t);
  }
  static inline T activate(T v, const FusedActivation* act) {
    const T zero = _mm_setzero_ps();
    switch (act->kind) {
      case 1:
        return _mm_max_ps(v, zero);
      case 2:
        return _mm_min_ps(_mm_max_ps(v, zero), _mm_set1_ps(act->boundedReluMax));
      case 6:
        return _mm_add_ps(_mm_max_ps(v, zero), _mm_mul_ps(_mm_set1_ps(act->leakySlope), _mm_min_ps(v, zero)));
      default:
        return v;
    }
  }
  // P pixels of NV vectors, pixel p at dst[p]; act null for none.
  template <int P, int NV>
  static inline void storeTile(const DepthwiseArgs&, const FusedActivation* act, T (&acc)[P][NV], float* const* dst) {
    if (act != nullptr)
      for (int p = 0; p < P; ++p)
        for (int v = 0; v < NV; ++v) acc[p][v] = activate(acc[p][v], act);
    for (int p = 0; p < P; ++p)
      for (int v = 0; v < NV; ++v) _mm_storeu_ps(dst[p] + W * v, acc[p][v]);
  }
};

struct DepthwiseAvx2 : Avx2FmaVec {
  ZAI_TARGET_AVX2_FMA static inline T loadPartial(const float* p, int32_t n) {
    if (n >= 8) return _mm256_loadu_ps(p);
    alignas(32) float t[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < n; ++i) t[i] = p[i];
    return _mm256_load_ps(t);
  }
  template <int P, int NV>
  ZAI_TARGET_AVX2_FMA static inline void storeTile(const DepthwiseArgs& a, const FusedActivation* act, T (&acc)[P][NV],
                                                   float* const* dst) {
    constexpr int B = W * NV;
    for (int p = 0; p < P; ++p)
      for (int v = 0; v < NV; ++v) _mm256_storeu_ps(dst[p] + W * v, acc[p][v]);
    if (act == nullptr) return;
    if constexpr (P == 4) {
      applyFusedBlocks4<B>(a, *act, dst[0], dst[1], dst[2], dst[3]);
    } else {
      for (int p = 0; p < P; ++p) applyFusedBlock<B>(a, *act, dst[p]);
    }
  }
};

// First channel of the block that starts at c: the last block of a channel
// count that is not a multiple of the block is moved back to end at C, as the
// packed weights are.
inline int32_t depthwiseBlockStart(int32_t c, int32_t block, int32_t channels) {
  return (c > 0 && c + block > channels) ? channels - block : c;
}

}  // namespace x86
}  // namespace ZAI_NS
