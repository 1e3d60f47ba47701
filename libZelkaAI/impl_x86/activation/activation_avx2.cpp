/*
 * Applies activations to flat float arrays with AVX2 and fused multiply-add. The general kernel
 * picks a vector loop by kind, and a shared index i carries the position from that loop to the
 * scalar tail, which finishes the rest. Sigmoid and swish are built on the exponential here, and a
 * second kernel serves just those two with a wider loop. Input and output may be the same array,
 * since each vector is loaded before its place is stored.
 */
#include <immintrin.h>

#include "impl_x86/activation/activation_kernels.h"
#include "impl_x86/activation/activation_scalar.h"
#include "impl_x86/common/vector_traits.h"

#define ZAI_AVX2 ZAI_TARGET_AVX2_FMA

namespace ZAI_NS {
namespace x86 {
namespace {

// e^t for eight lanes: one-piece ln 2 reduction and a Horner polynomial in
// fused multiply-adds.
ZAI_AVX2 inline __m256 expFma8v(__m256 t) {
    // With t held in this range n stays between -127 and 127, so the exponent bits cannot
    // overflow. A NaN lane takes the upper bound, because min_ps returns its second operand then.
    t = _mm256_min_ps(t, _mm256_set1_ps(88.3762589f));
    t = _mm256_max_ps(t, _mm256_set1_ps(-88.3762589f));
    const __m256 n =
        _mm256_round_ps(_mm256_mul_ps(t, _mm256_set1_ps(1.44269502f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // One constant for ln 2 is enough here, as the fused operation does not round n * ln 2 before
    // adding t. For t=2, n is 3 and r about -0.0794; e^r is about 0.9236, and times 8 it gives
    // 7.389.
    const __m256 r = _mm256_fmadd_ps(n, _mm256_set1_ps(-0.693147182f), t);
    __m256 p = _mm256_set1_ps(1.98756912e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.39819994e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.33345205e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.16657962e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.166666657f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    // Builds 2^n straight from its bits: n=3 gives 130 << 23, which is the float 8.0. For n=-127
    // the field is 0, so the product is 0.
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

ZAI_AVX2 inline __m256 sigmoidFma8(__m256 x) {
    const __m256 e = expFma8v(_mm256_sub_ps(_mm256_setzero_ps(), x));
    // rcp_ps is an estimate with a relative error of up to 1.5 * 2^-12 and is not refined, so
    // large inputs give a value close to 1, not always exactly 1.
    return _mm256_rcp_ps(_mm256_add_ps(e, _mm256_set1_ps(1.0f)));
}

// Passes channel 0 for every element, which suffices because PRelu, the kind with slopes per
// channel, is sent to the reference kernel before this is reached.
void tail(const ActivationParams& p, const float* in, float* out, size_t from, size_t n) {
    for (size_t i = from; i < n; ++i) out[i] = ref::activationScalar(p, in[i], 0);
}

}  // namespace

ZAI_AVX2 void expFma8(const float* t, float* out) { _mm256_storeu_ps(out, expFma8v(_mm256_loadu_ps(t))); }

ZAI_AVX2 bool activationKernelAvx2(const ActivationParams& p, const float* in, float* out, size_t n) {
    const int32_t kind = p.kind;
    // These kinds have no vector loop below, so the reference kernel handles the whole array.
    if (kind < 1 || kind > 10 || kind == kActPRelu || kind == kActTanh) return ref::activationKernelRef(p, in, out, n);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    size_t i = 0;
    switch (kind) {
        case kActRelu:
            // Up to 31 elements are left for the scalar tail, since there is no eight-lane loop
            // after this one.
            for (; i + 32 <= n; i += 32) {
                const __m256 a = _mm256_loadu_ps(in + i), b = _mm256_loadu_ps(in + i + 8);
                const __m256 c = _mm256_loadu_ps(in + i + 16), d = _mm256_loadu_ps(in + i + 24);
                // The input comes first on purpose: max_ps returns the second operand for NaN, so
                // a NaN lane becomes 0.
                _mm256_storeu_ps(out + i, _mm256_max_ps(a, zero));
                _mm256_storeu_ps(out + i + 8, _mm256_max_ps(b, zero));
                _mm256_storeu_ps(out + i + 16, _mm256_max_ps(c, zero));
                _mm256_storeu_ps(out + i + 24, _mm256_max_ps(d, zero));
            }
            break;
        case kActBoundedRelu: {
            const __m256 hi = _mm256_set1_ps(p.boundedReluMax);
            for (; i + 8 <= n; i += 8)
                _mm256_storeu_ps(out + i, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(in + i), zero), hi));
            break;
        }
        case kActSigmoid:
            for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, sigmoidFma8(_mm256_loadu_ps(in + i)));
            break;
        case kActSwish:
            for (; i + 8 <= n; i += 8) {
                const __m256 x = _mm256_loadu_ps(in + i);
                _mm256_storeu_ps(out + i, _mm256_mul_ps(sigmoidFma8(x), x));
            }
            break;
        case kActLeakyRelu: {
            const __m256 s = _mm256_set1_ps(p.leakySlope);
            for (; i + 8 <= n; i += 8) {
                const __m256 x = _mm256_loadu_ps(in + i);
                // One of the two parts is always 0, so no branch or blend is needed: with slope
                // 0.1, x=-2 gives 0.1*-2 + 0 = -0.2 and x=3 gives 0 + 3.
                _mm256_storeu_ps(out + i, _mm256_fmadd_ps(s, _mm256_min_ps(x, zero), _mm256_max_ps(x, zero)));
            }
            break;
        }
        case kActHardSigmoid:
        case kActHardSwish: {
            // Both kinds share the clamped line x*a + b; hard swish then multiplies by the
            // unclamped x. With a=0.2 and b=0.5, x=1 gives 0.7, while x=4 gives 1.3 and is cut to
            // 1.
            const bool swish = kind == kActHardSwish;
            const __m256 a = _mm256_set1_ps(swish ? kHardSwishSlope : p.hardSigmoidAlpha);
            const __m256 b = _mm256_set1_ps(swish ? kHardSwishOffset : p.hardSigmoidBeta);
            for (; i + 32 <= n; i += 32) {
                for (size_t j = 0; j < 32; j += 8) {
                    const __m256 x = _mm256_loadu_ps(in + i + j);
                    __m256 y = _mm256_fmadd_ps(x, a, b);
                    y = _mm256_max_ps(_mm256_min_ps(y, one), zero);
                    _mm256_storeu_ps(out + i + j, swish ? _mm256_mul_ps(x, y) : y);
                }
            }
            break;
        }
        case kActClip: {
            const __m256 lo = _mm256_set1_ps(p.clipMin), hi = _mm256_set1_ps(p.clipMax);
            // The upper bound is applied last, so it wins in these lanes if clipMin is greater
            // than clipMax.
            for (; i + 8 <= n; i += 8)
                _mm256_storeu_ps(out + i, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(in + i), lo), hi));
            break;
        }
        default:
            // A kind without a loop leaves i at 0, so the tail computes the whole array.
            break;
    }
    tail(p, in, out, i, n);
    return true;
}

ZAI_AVX2 bool sigmoidSwishKernelAvx2(const ActivationParams& p, const float* in, float* out, size_t n) {
    // As in the AVX form, any other kind returns true and writes nothing.
    if (p.kind != kActSigmoid && p.kind != kActSwish) return true;
    const bool swish = p.kind == kActSwish;
    size_t i = 0;
    // Two independent vectors per round let their long exponential chains overlap in the
    // processor.
    for (; i + 16 <= n; i += 16) {
        const __m256 x0 = _mm256_loadu_ps(in + i), x1 = _mm256_loadu_ps(in + i + 8);
        const __m256 s0 = sigmoidFma8(x0), s1 = sigmoidFma8(x1);
        _mm256_storeu_ps(out + i, swish ? _mm256_mul_ps(s0, x0) : s0);
        _mm256_storeu_ps(out + i + 8, swish ? _mm256_mul_ps(s1, x1) : s1);
    }
    // Takes at most one more vector, so the scalar tail gets no more than 7 elements: n=30 splits
    // into 16, 8 and 6.
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
        const __m256 s = sigmoidFma8(x);
        _mm256_storeu_ps(out + i, swish ? _mm256_mul_ps(s, x) : s);
    }
    tail(p, in, out, i, n);
    return true;
}

}  // namespace x86
}  // namespace ZAI_NS
