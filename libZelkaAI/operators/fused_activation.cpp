/*
 * Lets a producer layer's kernel absorb the activation that follows it. takeFusedActivation claims
 * and flags the follower, fusedActivationOf copies its parameters into a plain struct, and the
 * apply functions pass that struct to the overloads of the same name that take a FusedActivation.
 */
#include "operators/fused_activation.h"

#include "operators/activation.h"

namespace ZAI_NS {

simd::Activation* takeFusedActivation(Layer& producer, bool reluOnly, FusedFlag flag) {
    if (producer.followers.empty()) return nullptr;
    // Just the front follower is looked at, so an Activation further back is not fused.
    auto* act = dynamic_cast<simd::Activation*>(producer.followers.front());
    if (act == nullptr) return nullptr;
    const int32_t k = act->kind;
    const bool accepted = reluOnly ? k == 1 : (k == 1 || k == 2 || k == 6);
    if (!accepted) return nullptr;
    // Set after both checks, so a rejected follower stays unflagged.
    if (flag == FusedFlag::Applied)
        act->applied = 1;
    else
        act->disabled = 1;
    return act;
}

FusedActivation fusedActivationOf(const simd::Activation* act) {
    // A null act leaves the defaults, so takeFusedActivation's result can be passed on unchecked.
    FusedActivation f;
    if (act != nullptr) {
        f.kind = act->kind;
        f.boundedReluMax = act->boundedReluMax;
        f.leakySlope = act->leakySlope;
    }
    return f;
}

void applyFusedActivation8(const simd::Activation* act, float* block) {
    applyFusedActivation8(fusedActivationOf(act), block);
}

void applyFusedActivation8x4(const simd::Activation* act, float* b0, float* b1, float* b2, float* b3) {
    applyFusedActivation8x4(fusedActivationOf(act), b0, b1, b2, b3);
}

void applyFusedActivation16(const simd::Activation* act, float* block) {
    applyFusedActivation16(fusedActivationOf(act), block);
}

void applyFusedActivation16x4(const simd::Activation* act, float* b0, float* b1, float* b2, float* b3) {
    applyFusedActivation16x4(fusedActivationOf(act), b0, b1, b2, b3);
}

}  // namespace ZAI_NS
