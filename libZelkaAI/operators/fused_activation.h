#pragma once
// The fused-activation protocol: a producer kernel takes over the first
// in-place follower of its layer when the follower is an Activation of a kind
// it can apply, flags it, and applies it to each result before storing.

#include "core/layer.h"
#include "impl_x86/activation/activation_kernels.h"
#include "impl_x86/activation/fused_store.h"

namespace ZAI_NS {

namespace simd {
class Activation;
}

// Which flag a fusing kernel family sets on the Activation it takes over.
enum class FusedFlag { Applied, Disabled };

// The fusion check, once per kernel run: the producer's first in-place
// follower when it is an Activation of kind Relu (reluOnly) or Relu,
// BoundedRelu, LeakyRelu; the chosen flag is set before anything is computed.
// Null when there is nothing to fuse.
simd::Activation* takeFusedActivation(Layer& producer, bool reluOnly, FusedFlag flag);

// The three fields the store formulas read; kind 0 when act is null.
FusedActivation fusedActivationOf(const simd::Activation* act);

// The store helpers of fused_store.h with the Activation's fields: rewrite
// blocks of 8 or 16 floats in place by its kind (1 max(v, 0); 2 min(max(v, 0), bound); 6 one FMA of
// slope * min(v, 0) onto max(v, 0); others untouched). Unaligned blocks.
void applyFusedActivation8(const simd::Activation* act, float* block);
void applyFusedActivation8x4(const simd::Activation* act, float* b0, float* b1, float* b2, float* b3);
void applyFusedActivation16(const simd::Activation* act, float* block);
void applyFusedActivation16x4(const simd::Activation* act, float* b0, float* b1, float* b2, float* b3);

}  // namespace ZAI_NS
