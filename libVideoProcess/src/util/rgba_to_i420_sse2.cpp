/*
 * Turns RGBA rows into luma and chroma rows eight source pixels at a time with SSE2, then hands
 * the remaining columns to the reference rows, so both paths must round and clamp alike. Channels
 * are widened to 16 bits, weighted, summed in 32 bits, offset, shifted down by 8 and packed to
 * bytes. Luma does this per pixel, chroma per truncated mean of a 2x2 block.
 */
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "util/rgba_to_i420_rows.h"

namespace qel::video::rgba_rows {
namespace {

// Four pixels' (wr*R + wg*G) and (wb*B) 32-bit halves in a and b, pixel order
// 0,1 in a and 2,3 in b: adds each pixel's two halves.
inline __m128i pairSums(__m128i a, __m128i b) {
    // The float shuffle can pick lanes from two registers at once; the casts only relabel bits.
    // From RG0, B0, RG1, B1 and RG2, B2, RG3, B3 it gathers the RG halves, then the B halves, both
    // in pixel order.
    const __m128 af = _mm_castsi128_ps(a), bf = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(af, bf, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// The zero in every fourth lane drops alpha from the sum. Weights must fit signed 16 bits.
inline __m128i weightVector(int r, int g, int b) {
    return _mm_setr_epi16(static_cast<short>(r), static_cast<short>(g), static_cast<short>(b), 0, static_cast<short>(r),
                          static_cast<short>(g), static_cast<short>(b), 0);
}

// Y of four pixels (16 RGBA bytes) as 32-bit values, before clamping.
inline __m128i luma4(__m128i px, __m128i weights, __m128i offset) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);
    // White with the limited BT.601 weights gives (66 + 129 + 25) * 255 + 4224 = 60324, and 60324
    // >> 8 = 235.
    return _mm_srai_epi32(_mm_add_epi32(pairSums(lo, hi), offset), 8);
}

// Truncated means of two 2x2 blocks (four pixels of each row) as 16-bit
// R, G, B, A of block 0 then block 1.
inline __m128i blockMeans2(__m128i top, __m128i bottom) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
    // Folding the upper half onto the lower adds the block's two columns; the unpack below
    // discards the stale upper half. Four bytes sum to at most 1020, so 16 bits suffice.
    const __m128i block0 = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
    const __m128i block1 = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
    return _mm_srli_epi16(_mm_unpacklo_epi64(block0, block1), 2);
}

}  // namespace

void lumaRowSse2(const uint8_t* src, uint8_t* y, int width, Weights w) {
    const __m128i weights = weightVector(w.yr, w.yg, w.yb);
    const __m128i offset = _mm_set1_epi32(w.yo);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint8_t* p = src + 4 * static_cast<ptrdiff_t>(x);
        const __m128i a = luma4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), weights, offset);
        const __m128i b = luma4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), weights, offset);
        // Saturating packs clamp to 0..255 exactly as the reference does.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), bytes);
    }
    // A full vector load here could read past the row's end.
    if (x < width) lumaRowRef(src + 4 * static_cast<ptrdiff_t>(x), y + x, width - x, w);
}

void chromaRowSse2(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w) {
    const __m128i weightsU = weightVector(w.ur, w.ug, w.ub);
    const __m128i weightsV = weightVector(w.vr, w.vg, w.vb);
    const __m128i offsetU = _mm_set1_epi32(w.uo);
    const __m128i offsetV = _mm_set1_epi32(w.vo);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + at));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + at + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + at));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + at + 16));
        const __m128i means01 = blockMeans2(a0, b0);
        const __m128i means23 = blockMeans2(a1, b1);
        const __m128i su = _mm_srai_epi32(
            _mm_add_epi32(pairSums(_mm_madd_epi16(means01, weightsU), _mm_madd_epi16(means23, weightsU)), offsetU), 8);
        const __m128i sv = _mm_srai_epi32(
            _mm_add_epi32(pairSums(_mm_madd_epi16(means01, weightsV), _mm_madd_epi16(means23, weightsV)), offsetV), 8);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(su, sv), _mm_setzero_si128());
        const int uv[2] = {_mm_cvtsi128_si32(bytes), _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4))};
        std::memcpy(u + x / 2, &uv[0], 4);
        std::memcpy(v + x / 2, &uv[1], 4);
    }
    // x is a multiple of 8, so no pair is split: width 13 gives four samples from the loop and
    // three from the reference, the last from the odd column.
    if (x < width) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        chromaRowRef(row0 + at, row1 + at, u + x / 2, v + x / 2, width - x, w);
    }
}

}  // namespace qel::video::rgba_rows
