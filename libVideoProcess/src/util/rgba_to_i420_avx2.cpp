#include <immintrin.h>

#include <cstddef>

#include "util/rgba_to_i420_rows.h"

namespace qel::video::rgba_rows {
namespace {

#define ZELKA_AVX2 __attribute__((target("avx2")))

ZELKA_AVX2 inline __m256i pairSums(__m256i a, __m256i b) {
    const __m256 af = _mm256_castsi256_ps(a), bf = _mm256_castsi256_ps(b);
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_add_epi32(even, odd);
}

ZELKA_AVX2 inline __m256i weightVector(int r, int g, int b) {
    const short wr = static_cast<short>(r), wg = static_cast<short>(g), wb = static_cast<short>(b);
    return _mm256_setr_epi16(wr, wg, wb, 0, wr, wg, wb, 0, wr, wg, wb, 0, wr, wg, wb, 0);
}

// Y of eight pixels (32 RGBA bytes) as 32-bit values in pixel order.
ZELKA_AVX2 inline __m256i luma8(__m256i px, __m256i weights, __m256i offset) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), weights);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), weights);
    return _mm256_srai_epi32(_mm256_add_epi32(pairSums(lo, hi), offset), 8);
}

// Truncated means of four 2x2 blocks (eight pixels of each row) as 16-bit
// R, G, B, A, blocks in order.
ZELKA_AVX2 inline __m256i blockMeans4(__m256i top, __m256i bottom) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
    const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
    const __m256i first = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));
    const __m256i second = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));
    return _mm256_srli_epi16(_mm256_unpacklo_epi64(first, second), 2);
}

// Eight chroma values of eight blocks, from two block-mean vectors whose
// lanes hold blocks 0-1 | 2-3 and 4-5 | 6-7.
ZELKA_AVX2 inline __m256i chroma8(__m256i means0, __m256i means1, __m256i weights, __m256i offset) {
    const __m256i sums = pairSums(_mm256_madd_epi16(means0, weights), _mm256_madd_epi16(means1, weights));
    // pairSums leaves blocks 0 1 4 5 | 2 3 6 7.
    const __m256i ordered = _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    return _mm256_srai_epi32(_mm256_add_epi32(ordered, offset), 8);
}

// Saturating packs of 16 values (a: 0-7, b: 8-15) to bytes, in order, in the low 128 bits.
ZELKA_AVX2 inline __m128i packBytes(__m256i a, __m256i b) {
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_setzero_si256());
    const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 3, 6, 7));
    return _mm256_castsi256_si128(ordered);
}

}  // namespace

ZELKA_AVX2 void lumaRowAvx2(const uint8_t* src, uint8_t* y, int width, Weights w) {
    const __m256i weights = weightVector(w.yr, w.yg, w.yb);
    const __m256i offset = _mm256_set1_epi32(w.yo);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = src + 4 * static_cast<ptrdiff_t>(x);
        const __m256i a = luma8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), weights, offset);
        const __m256i b = luma8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), weights, offset);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), packBytes(a, b));
    }
    if (x < width) lumaRowSse2(src + 4 * static_cast<ptrdiff_t>(x), y + x, width - x, w);
}

ZELKA_AVX2 void chromaRowAvx2(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width,
                              Weights w) {
    const __m256i weightsU = weightVector(w.ur, w.ug, w.ub);
    const __m256i weightsV = weightVector(w.vr, w.vg, w.vb);
    const __m256i offsetU = _mm256_set1_epi32(w.uo);
    const __m256i offsetV = _mm256_set1_epi32(w.vo);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + at));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + at + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + at));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + at + 32));
        const __m256i means0 = blockMeans4(a0, b0);
        const __m256i means1 = blockMeans4(a1, b1);
        const __m128i uv = packBytes(chroma8(means0, means1, weightsU, offsetU),
                                     chroma8(means0, means1, weightsV, offsetV));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(uv, 8));
    }
    if (x < width) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        chromaRowSse2(row0 + at, row1 + at, u + x / 2, v + x / 2, width - x, w);
    }
}

}  // namespace qel::video::rgba_rows
