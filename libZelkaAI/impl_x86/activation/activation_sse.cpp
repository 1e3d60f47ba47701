/*
 * Applies activations to float arrays four lanes at a time, with unaligned loads and stores. The
 * main kernel sends PRelu, Tanh and kinds outside 1 to 10 to the reference kernel, then runs one
 * vector loop chosen by kind; what that loop leaves over goes through the scalar formula. Sigmoid
 * and Swish use an exponential or a rational approximation, picked at build time, while a second
 * kernel for those two kinds uses the exponential in either build. Blocks are loaded before they
 * are stored, so in may equal out.
 */
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "impl_x86/activation/activation_kernels.h"
#include "impl_x86/activation/activation_scalar.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// e^t for four lanes; floor by truncation with a correction, the ln 2 split
// in two pieces, separate multiplies and adds.
inline __m128 expSse4v(__m128 t) {
    // The clamp keeps m within -127..127, so the exponent field built at the end stays within
    // 0..254 and cannot spill into the sign bit. With t as the first operand, a NaN lane becomes
    // the upper bound.
    t = _mm_min_ps(t, _mm_set1_ps(88.3762589f));
    t = _mm_max_ps(t, _mm_set1_ps(-88.3762589f));
    // Splits t into m * ln 2 + r, with m the nearest integer: t = 1 gives f = 1.94, m = 1 and r =
    // 0.307.
    const __m128 f = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(1.44269502f)), _mm_set1_ps(0.5f));
    __m128 m = _mm_cvtepi32_ps(_mm_cvttps_epi32(f));
    // Truncation moves negative values up, so lanes where m exceeds f step down by one: t = -1
    // gives f = -0.94, truncated to 0, corrected to -1.
    m = _mm_sub_ps(m, _mm_and_ps(_mm_cmplt_ps(f, m), _mm_set1_ps(1.0f)));
    // 0.693359375 has few significant bits, so its product with m is exact; the small second piece
    // then restores the rest of ln 2.
    __m128 r = _mm_sub_ps(t, _mm_mul_ps(m, _mm_set1_ps(0.693359375f)));
    r = _mm_sub_ps(r, _mm_mul_ps(m, _mm_set1_ps(-0.000212194442f)));
    __m128 p = _mm_set1_ps(1.98756912e-4f);
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.39819994e-3f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(8.33345205e-3f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(4.16657962e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.166666657f));
    p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(0.5f));
    __m128 y = _mm_mul_ps(p, _mm_mul_ps(r, r));
    y = _mm_add_ps(y, r);
    y = _mm_add_ps(y, _mm_set1_ps(1.0f));
    // Builds 2^m by placing m + 127 in the exponent bits; for t = 1 the result is 1.359 * 2 =
    // 2.718. At m = -127 the field is zero, so the result is 0.
    const __m128i e = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(m), _mm_set1_epi32(127)), 23);
    return _mm_mul_ps(y, _mm_castsi128_ps(e));
}

inline __m128 sigmoidFromExpSse4(__m128 x) {
    const __m128 e = expSse4v(_mm_sub_ps(_mm_setzero_ps(), x));
    // A reciprocal estimate with no Newton step, relative error up to 1.5 * 2^-12: x = 0 gives
    // roughly 0.5.
    return _mm_rcp_ps(_mm_add_ps(e, _mm_set1_ps(1.0f)));
}

inline __m128 sigmoidRational4v(__m128 x) {
    __m128 c = _mm_max_ps(x, _mm_set1_ps(-8.0f));
    c = _mm_min_ps(c, _mm_set1_ps(8.0f));
    const __m128 s = _mm_mul_ps(c, c);
    __m128 d = _mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(0.00390625f)), _mm_set1_ps(3.28125f));
    d = _mm_add_ps(_mm_mul_ps(d, s), _mm_set1_ps(295.3125f));
    d = _mm_add_ps(_mm_mul_ps(d, s), _mm_set1_ps(2598.75f));
    const __m128 q = _mm_rcp_ps(d);
    __m128 m = _mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(0.08203125f)), _mm_set1_ps(19.6875f));
    m = _mm_add_ps(_mm_mul_ps(m, s), _mm_set1_ps(649.6875f));
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(q, c), m), _mm_set1_ps(0.5f));
}

inline __m128 sigmoidGenericSse4(__m128 x) {
#if ZAI_BUILD == 2
    return sigmoidFromExpSse4(x);
#else
    return sigmoidRational4v(x);
#endif
}

// Channel 0 is enough because PRelu, the one kind that reads the channel, does not reach this
// function.
void tail(const ActivationParams& p, const float* in, float* out, size_t from, size_t n) {
    for (size_t i = from; i < n; ++i) out[i] = ref::activationScalar(p, in[i], 0);
}

}  // namespace

void expSse4(const float* t, float* out) { _mm_storeu_ps(out, expSse4v(_mm_loadu_ps(t))); }
void sigmoidRational4(const float* x, float* out) { _mm_storeu_ps(out, sigmoidRational4v(_mm_loadu_ps(x))); }

bool activationKernelSse(const ActivationParams& p, const float* in, float* out, size_t n) {
    const int32_t kind = p.kind;
    if (kind < 1 || kind > 10 || kind == kActPRelu || kind == kActTanh) return ref::activationKernelRef(p, in, out, n);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    // The chosen loop leaves i at the first element that did not fill a block: for n = 22 Relu
    // stops at 16 and BoundedRelu at 20, and tail finishes from there.
    size_t i = 0;
    switch (kind) {
        case kActRelu:
            for (; i + 16 <= n; i += 16) {
                const __m128 a = _mm_loadu_ps(in + i), b = _mm_loadu_ps(in + i + 4);
                const __m128 c = _mm_loadu_ps(in + i + 8), d = _mm_loadu_ps(in + i + 12);
                _mm_storeu_ps(out + i, _mm_max_ps(a, zero));
                _mm_storeu_ps(out + i + 4, _mm_max_ps(b, zero));
                _mm_storeu_ps(out + i + 8, _mm_max_ps(c, zero));
                _mm_storeu_ps(out + i + 12, _mm_max_ps(d, zero));
            }
            break;
        case kActBoundedRelu: {
            const __m128 hi = _mm_set1_ps(p.boundedReluMax);
            for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), zero), hi));
            break;
        }
        case kActSigmoid:
            for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, sigmoidGenericSse4(_mm_loadu_ps(in + i)));
            break;
        case kActSwish:
            for (; i + 4 <= n; i += 4) {
                const __m128 x = _mm_loadu_ps(in + i);
                _mm_storeu_ps(out + i, _mm_mul_ps(sigmoidGenericSse4(x), x));
            }
            break;
        case kActLeakyRelu: {
            const __m128 s = _mm_set1_ps(p.leakySlope);
            for (; i + 4 <= n; i += 4) {
                const __m128 x = _mm_loadu_ps(in + i);
                _mm_storeu_ps(out + i, _mm_add_ps(_mm_max_ps(x, zero), _mm_mul_ps(s, _mm_min_ps(x, zero))));
            }
            break;
        }
        case kActHardSigmoid:
        case kActHardSwish: {
            const bool swish = kind == kActHardSwish;
            const __m128 a = _mm_set1_ps(swish ? kHardSwishSlope : p.hardSigmoidAlpha);
            const __m128 b = _mm_set1_ps(swish ? kHardSwishOffset : p.hardSigmoidBeta);
            for (; i + 16 <= n; i += 16) {
                for (size_t j = 0; j < 16; j += 4) {
                    const __m128 x = _mm_loadu_ps(in + i + j);
                    __m128 y = _mm_add_ps(_mm_mul_ps(x, a), b);
                    // min comes before max, as in the scalar form, so a NaN lane becomes 1:
                    // HardSigmoid returns 1, while HardSwish multiplies by x and stays NaN.
                    y = _mm_max_ps(_mm_min_ps(y, one), zero);
                    _mm_storeu_ps(out + i + j, swish ? _mm_mul_ps(x, y) : y);
                }
            }
            break;
        }
        case kActClip: {
            const __m128 lo = _mm_set1_ps(p.clipMin), hi = _mm_set1_ps(p.clipMax);
            // The upper bound is applied last, so it wins if clipMin exceeds clipMax.
            for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), lo), hi));
            break;
        }
        default:
            break;
    }
    tail(p, in, out, i, n);
    return true;
}

bool sigmoidSwishKernelSse(const ActivationParams& p, const float* in, float* out, size_t n) {
    if (p.kind != kActSigmoid && p.kind != kActSwish) return true;
    const bool swish = p.kind == kActSwish;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 s = sigmoidFromExpSse4(x);
        _mm_storeu_ps(out + i, swish ? _mm_mul_ps(s, x) : s);
    }
    tail(p, in, out, i, n);
    return true;
}

}  // namespace x86
}  // namespace ZAI_NS
