#pragma once
// AVX2+FMA stores of a fused activation: rewrite blocks of 8 or 16 floats in
// place by kind (1 max(v, 0); 2 min(max(v, 0), bound); 6 one FMA of
// slope * min(v, 0) onto max(v, 0); others untouched). Unaligned blocks.
// The producer kernels call these when the follower Activation is known.

#include "impl_x86/activation/activation_kernels.h"

namespace ZAI_NS {

void applyFusedActivation8(const FusedActivation& act, float* block);
void applyFusedActivation8x4(const FusedActivation& act, float* b0, float* b1, float* b2, float* b3);
void applyFusedActivation16(const FusedActivation& act, float* block);
void applyFusedActivation16x4(const FusedActivation& act, float* b0, float* b1, float* b2, float* b3);

}  // namespace ZAI_NS
