/*
 * Computes sigmoid and swish eight floats at a time with AVX alone, for processors without fused
 * multiply-add. The kernel negates the input, takes the exponential, and forms 1 / (1 + e^-x),
 * times x for swish; elements that do not fill a vector go through the scalar form. Loads and
 * stores on the caller's arrays need no alignment.
 */
#include <immintrin.h>

#include "impl_x86/activation/activation_kernels.h"
#include "impl_x86/activation/activation_scalar.h"

// Enables AVX for single functions, so callers must make sure the processor supports it.
#define ZAI_AVX __attribute__((target("avx")))

namespace ZAI_NS {
namespace x86 {
namespace {

// The SSE exponential at eight lanes without FMA; AVX has no 256-bit integer
// shift, so 2^n is built in two halves.
ZAI_AVX inline __m256 expAvx8v(__m256 t) {
    // The bounds keep m between -127 and 127, so the exponent field built below stays between 0
    // and 254 and never reaches infinity. At the low end the field is 0 and the result is 0.
    t = _mm256_min_ps(t, _mm256_set1_ps(88.3762589f));
    t = _mm256_max_ps(t, _mm256_set1_ps(-88.3762589f));
    const __m256 f = _mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(1.44269502f)), _mm256_set1_ps(0.5f));
    __m256 m = _mm256_floor_ps(f);
    m = _mm256_sub_ps(m, _mm256_and_ps(_mm256_cmp_ps(f, m, _CMP_LT_OQ), _mm256_set1_ps(1.0f)));
    // ln 2 is subtracted in two parts. The first has so few significant bits that m times it is
    // exact, which keeps r accurate without fused operations. For t=1, m is 1 and r about 0.3069;
    // e^r is about 1.3591, and doubled it gives 2.7183.
    __m256 r = _mm256_sub_ps(t, _mm256_mul_ps(m, _mm256_set1_ps(0.693359375f)));
    r = _mm256_sub_ps(r, _mm256_mul_ps(m, _mm256_set1_ps(-0.000212194442f)));
    __m256 p = _mm256_set1_ps(1.98756912e-4f);
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(1.39819994e-3f));
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(8.33345205e-3f));
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(4.16657962e-2f));
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(0.166666657f));
    p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(0.5f));
    __m256 y = _mm256_mul_ps(p, _mm256_mul_ps(r, r));
    y = _mm256_add_ps(y, r);
    y = _mm256_add_ps(y, _mm256_set1_ps(1.0f));
    const __m256i n = _mm256_cvttps_epi32(m);
    const __m128i bias = _mm_set1_epi32(127);
    const __m128i lo = _mm_slli_epi32(_mm_add_epi32(_mm256_castsi256_si128(n), bias), 23);
    const __m128i hi = _mm_slli_epi32(_mm_add_epi32(_mm256_extractf128_si256(n, 1), bias), 23);
    const __m256 e = _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
    return _mm256_mul_ps(y, e);
}

#if ZAI_BUILD == 2
// The second build keeps the AVX exponential a call of its own over the
// caller's lane array, which it overwrites.
__attribute__((target("avx"), noinline)) void expAvx8Lanes(float* lanes) {
    _mm256_storeu_ps(lanes, expAvx8v(_mm256_loadu_ps(lanes)));
}
#endif

}  // namespace

ZAI_AVX void expAvx8(const float* t, float* out) { _mm256_storeu_ps(out, expAvx8v(_mm256_loadu_ps(t))); }

ZAI_AVX bool sigmoidSwishKernelAvx(const ActivationParams& p, const float* in, float* out, size_t n) {
    // Other kinds return true with out untouched, so the caller must pick the kind first.
    if (p.kind != kActSigmoid && p.kind != kActSwish) return true;
    const bool swish = p.kind == kActSwish;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
#if ZAI_BUILD == 2
        // The aligned store and load below fault on an array that is not 32-byte aligned.
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, _mm256_sub_ps(_mm256_setzero_ps(), x));
        expAvx8Lanes(lanes);
        const __m256 e = _mm256_load_ps(lanes);
#else
        const __m256 e = expAvx8v(_mm256_sub_ps(_mm256_setzero_ps(), x));
#endif
        const __m256 s = _mm256_rcp_ps(_mm256_add_ps(e, _mm256_set1_ps(1.0f)));
        _mm256_storeu_ps(out + i, swish ? _mm256_mul_ps(s, x) : s);
    }
    for (; i < n; ++i) out[i] = ref::activationScalar(p, in[i], 0);
    return true;
}

}  // namespace x86
}  // namespace ZAI_NS
