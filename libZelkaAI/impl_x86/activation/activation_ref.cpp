/*
 * Computes activations one float at a time: a scalar formula switches on the kind for a single
 * value, and a buffer kernel applies it across an array. The SSE unit uses both, the formula for
 * leftover elements and the kernel for kinds it does not vectorise. PRelu is walked as rows by
 * channels, because its slope depends on the channel, and n is not read for it.
 */
#include "impl_x86/activation/activation_kernels.h"

#include <cmath>
#include <cstring>

#include "impl_x86/activation/activation_scalar.h"

namespace ZAI_NS {
namespace ref {

float activationScalar(const ActivationParams& p, float x, int32_t channel) {
    switch (p.kind) {
        case kActRelu:
            return vmax(x, 0.0f);
        case kActBoundedRelu:
            return vmin(vmax(x, 0.0f), p.boundedReluMax);
        case kActPRelu:
            // NaN and zero fail the comparison and pass through unchanged.
            return 0.0f > x ? x * p.slopes[channel] : x;
        case kActTanh:
            return tanhf(x);
        case kActSigmoid:
            return 1.0f / (expf(-x) + 1.0f);
        case kActLeakyRelu:
            return vmax(x, 0.0f) + p.leakySlope * vmin(x, 0.0f);
        case kActSwish:
            return x / (expf(-x) + 1.0f);
        case kActHardSigmoid:
            return vmax(vmin(p.hardSigmoidAlpha * x + p.hardSigmoidBeta, 1.0f), 0.0f);
        case kActHardSwish:
            return x * vmax(vmin(x * kHardSwishSlope + kHardSwishOffset, 1.0f), 0.0f);
        case kActClip:
            return vmin(vmax(x, p.clipMin), p.clipMax);
        default:
            return x;
    }
}

bool activationKernelRef(const ActivationParams& p, const float* in, float* out, size_t n) {
    if (p.kind == kActPRelu) {
        if (!p.slopes) return true;
        // Negative sizes count as zero; cast directly to size_t they would become huge loop
        // bounds.
        const size_t c = p.channels > 0 ? static_cast<size_t>(p.channels) : 0;
        const size_t rows = p.rows > 0 ? static_cast<size_t>(p.rows) : 0;
        for (size_t r = 0; r < rows; ++r)
            for (size_t k = 0; k < c; ++k) out[r * c + k] = activationScalar(p, in[r * c + k], static_cast<int32_t>(k));
        return true;
    }
    if (p.kind < 1 || p.kind > 10) {
        // memmove allows in and out to overlap or be equal.
        if (n) std::memmove(out, in, n * sizeof(float));
        return true;
    }
    for (size_t i = 0; i < n; ++i) out[i] = activationScalar(p, in[i], 0);
    return true;
}

}  // namespace ref
}  // namespace ZAI_NS
