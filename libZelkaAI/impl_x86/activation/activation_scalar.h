#pragma once
// Scalar mirrors of the vector max/min: like MAXPS/MINPS they return the
// second operand when either is NaN or both are zero, so remainders give the
// same answers as vector lanes (Relu(NaN) = 0, Relu(-0) = +0).

#include <cstdint>

namespace ZAI_NS {

inline float vmax(float a, float b) { return a > b ? a : b; }
inline float vmin(float a, float b) { return a < b ? a : b; }

// HardSwish ignores the HardSigmoid parameters.
constexpr float kHardSwishSlope = 0.166666672f;  // 0x3E2AAAAB
constexpr float kHardSwishOffset = 0.5f;

enum ActivationKind : int32_t {
    kActIdentity = 0,
    kActRelu = 1,
    kActBoundedRelu = 2,
    kActPRelu = 3,
    kActTanh = 4,
    kActSigmoid = 5,
    kActLeakyRelu = 6,
    kActSwish = 7,
    kActHardSigmoid = 8,
    kActHardSwish = 9,
    kActClip = 10,
};

}  // namespace ZAI_NS
