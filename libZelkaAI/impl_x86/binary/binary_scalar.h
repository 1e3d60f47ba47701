/*
 * Gives the scalar form of each binary operation and of each fused activation, for elements that
 * do not fill a vector block.
 */
#pragma once
// One result element, as the remainders and the scalar kernels compute it.

#include "impl_x86/binary/binary_kernels.h"

namespace ZAI_NS {

inline float binaryScalar(int32_t kind, float a, float b) {
    switch (kind) {
        case kBinaryAdd:
            return a + b;
        case kBinarySub:
            return a - b;
        case kBinaryMul:
            return a * b;
        // Any kind other than Add, Sub or Mul divides, so the range check on kind belongs to the
        // caller.
        default:
            return a / b;
    }
}

inline float fusedScalar(const FusedActivation& act, float x) {
    switch (act.kind) {
        case 1:
            return x > 0.0f ? x : 0.0f;
        case 2: {
            const float t = x < act.boundedReluMax ? x : act.boundedReluMax;
            return t > 0.0f ? t : 0.0f;
        }
        case 6:
            return act.leakySlope * (x < 0.0f ? x : 0.0f) + (x > 0.0f ? x : 0.0f);
        default:
            return x;
    }
}

}  // namespace ZAI_NS
