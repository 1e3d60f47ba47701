/*
 * Converts eight elements per step with F16C and returns how many were done, so for n = 19 it
 * returns 16 and the caller handles 3. The target attributes enable these instructions per
 * function, so callers must check the CPU first.
 */
#include <immintrin.h>

#include "core/element_convert.h"

namespace ZAI_NS::x86 {

__attribute__((target("avx,f16c"))) uint64_t convertHalfToFloatF16c(const uint16_t* src, float* dst, uint64_t n) {
    const uint64_t whole = n / 8 * 8;
    for (uint64_t i = 0; i < whole; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(h));
    }
    return whole;
}

__attribute__((target("avx,f16c"))) uint64_t convertFloatToHalfF16c(const float* src, uint16_t* dst, uint64_t n) {
    const uint64_t whole = n / 8 * 8;
    for (uint64_t i = 0; i < whole; i += 8) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h);
    }
    return whole;
}

}  // namespace ZAI_NS::x86
