#pragma once
// Fused activation on blocks the AVX2 kernels have just stored, through the
// shared store helpers (impl_x86/activation/fused_store.h). Kind 6 is one
// fused multiply-add of slope and min(x, 0) onto max(x, 0).

#include "impl_x86/activation/fused_store.h"
#include "impl_x86/depthwise/depthwise_args.h"

namespace ZAI_NS {
namespace x86 {

template <int B>
inline void applyFusedBlock(const DepthwiseArgs&, const FusedActivation& act, float* p) {
  static_assert(B == 8 || B == 16);
  if constexpr (B == 8)
    applyFusedActivation8(act, p);
  else
    applyFusedActivation16(act, p);
}

template <int B>
inline void applyFusedBlocks4(const DepthwiseArgs&, const FusedActivation& act, float* p0, float* p1, float* p2,
                              float* p3) {
  static_assert(B == 8 || B == 16);
  if constexpr (B == 8)
    applyFusedActivation8x4(act, p0, p1, p2, p3);
  else
    applyFusedActivation16x4(act, p0, p1, p2, p3);
}

}  // namespace x86
}  // namespace ZAI_NS
