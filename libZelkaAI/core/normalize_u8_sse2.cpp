/*
 * Normalises bytes to floats 16 at a time and returns how many it converted, leaving up to 15 for
 * the caller. Neither pointer needs alignment.
 */
#include <emmintrin.h>

#include "core/element_convert.h"

namespace ZAI_NS::x86 {

uint64_t normalizeU8ToFp32Sse2(const uint8_t* src, float* dst, uint64_t n, float mean, float scale) {
    // n = 37 gives 32.
    const uint64_t whole = n / 16 * 16;
    const __m128 vMean = _mm_set1_ps(mean);
    const __m128 vScale = _mm_set1_ps(scale);
    const __m128i zero = _mm_setzero_si128();
    for (uint64_t i = 0; i < whole; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Interleaving with zero widens the bytes as unsigned values. Taking low before high
        // halves at both steps keeps source order, so words[k] holds samples 4k to 4k + 3.
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
        const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                  _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
        for (int k = 0; k < 4; ++k) {
            const __m128 v = _mm_sub_ps(_mm_cvtepi32_ps(words[k]), vMean);
            _mm_storeu_ps(dst + i + 4 * k, _mm_mul_ps(v, vScale));
        }
    }
    return whole;
}

}  // namespace ZAI_NS::x86
