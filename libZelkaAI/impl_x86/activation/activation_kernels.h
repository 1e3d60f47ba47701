#pragma once
// Activation kernels over flat fp32 arrays. `in` and `out` may be the same
// buffer: every loop reads element i before writing it.

#include <cstddef>
#include <cstdint>

namespace ZAI_NS {

// The activation record the kernels read (a snapshot of core::Activation).
struct ActivationParams {
    int32_t kind = 0;
    float boundedReluMax = 0.0f;
    float leakySlope = 0.0f;
    float clipMin = 0.0f;
    float clipMax = 0.0f;
    float hardSigmoidAlpha = 0.0f;
    float hardSigmoidBeta = 0.0f;
    const float* slopes = nullptr;  // PRelu, at least `channels` values
    int32_t rows = 0;               // PRelu: n*h*w
    int32_t channels = 0;           // PRelu: c
};

// An Activation a producer kernel applies before storing; kind 0 means none.
struct FusedActivation {
    int32_t kind = 0;
    float boundedReluMax = 0.0f;
    float leakySlope = 0.0f;
};

namespace ref {
// Element-by-element forms of every kind: the kernels' remainders and the
// tests' reference.
float activationScalar(const ActivationParams& p, float x, int32_t channel);
bool activationKernelRef(const ActivationParams& p, const float* in, float* out, size_t n);
}  // namespace ref

namespace x86 {
bool activationKernelSse(const ActivationParams& p, const float* in, float* out, size_t n);
bool activationKernelAvx2(const ActivationParams& p, const float* in, float* out, size_t n);
bool sigmoidSwishKernelAvx2(const ActivationParams& p, const float* in, float* out, size_t n);
bool sigmoidSwishKernelAvx(const ActivationParams& p, const float* in, float* out, size_t n);
bool sigmoidSwishKernelSse(const ActivationParams& p, const float* in, float* out, size_t n);

// The vector approximations, lane arrays in and out (the kernels inline them).
void expFma8(const float* t, float* out);
void expAvx8(const float* t, float* out);
void expSse4(const float* t, float* out);
void sigmoidRational4(const float* x, float* out);
}  // namespace x86

}  // namespace ZAI_NS
