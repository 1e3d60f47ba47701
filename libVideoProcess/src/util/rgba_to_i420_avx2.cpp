#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "util/rgba_to_i420_rows.h"

namespace qel::video::rgba_rows {
namespace {

#define ZELKA_AVX2 __attribute__((target("avx2")))

// Sixteen luma values of 32 pixel bytes pairs a and b as 16-bit lanes, in the
// order hadd leaves them: pixels 0-3 of a, 0-3 of b | 4-7 of a, 4-7 of b.
// The weights multiply the pixels biased to signed bytes (p - 128); adding
// 128 times the weight sum back gives the exact sum, which fits 16 bits
// unsigned. The average then adds the offset with a 17-bit carry.
ZELKA_AVX2 inline __m256i luma16(__m256i a, __m256i b, __m256i weights, __m256i bias, __m256i offsetMinusOne) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i ma = _mm256_maddubs_epi16(weights, _mm256_xor_si256(a, flip));
    const __m256i mb = _mm256_maddubs_epi16(weights, _mm256_xor_si256(b, flip));
    const __m256i sums = _mm256_add_epi16(_mm256_hadd_epi16(ma, mb), bias);
    return _mm256_srli_epi16(_mm256_avg_epu16(sums, offsetMinusOne), 7);
}

// The sums of each 2x2 block's channels of eight pixels of two rows, as 16-bit
// lanes: R G of blocks 0, 1 then B A of blocks 0, 1 | the same of blocks 2, 3.
ZELKA_AVX2 inline __m256i blockSums(__m256i top, __m256i bottom) {
    // Pairs the two pixels of a block channel by channel.
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 8, 12, 9, 13, 2, 6, 3, 7, 10, 14, 11, 15, 0, 4, 1, 5, 8, 12, 9,
                                           13, 2, 6, 3, 7, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, pairs), ones),
                            _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, pairs), ones));
}

// One chroma plane's weights for the R G pairs and the B A pairs of the means.
struct PairWeights {
    __m256i rg, ba, offset;
};

ZELKA_AVX2 inline __m256i wordPair(int lo, int hi) {
    return _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                                              (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16)));
}

ZELKA_AVX2 inline PairWeights pairWeights(int r, int g, int b, int offset) {
    return {wordPair(r, g), wordPair(b, 0), _mm256_set1_epi32(offset)};
}

// One chroma plane of eight blocks, from the R G and the B A means of each:
// blocks 0 1 4 5 | 2 3 6 7 as 32-bit values.
ZELKA_AVX2 inline __m256i chroma8(__m256i rg, __m256i ba, const PairWeights& w) {
    const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(rg, w.rg), _mm256_madd_epi16(ba, w.ba));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, w.offset), 8);
}

// U and V of the eight blocks of 16 pixels of two rows, before the byte pack:
// U0 U1 U4 U5 V0 V1 V4 V5 | U2 U3 U6 U7 V2 V3 V6 V7 as 16-bit lanes.
ZELKA_AVX2 inline __m256i chromaWords(const uint8_t* top, const uint8_t* bottom, const PairWeights& weightsU,
                                      const PairWeights& weightsV) {
    const auto* a = reinterpret_cast<const __m256i*>(top);
    const auto* b = reinterpret_cast<const __m256i*>(bottom);
    const __m256i means0 = _mm256_srli_epi16(blockSums(_mm256_loadu_si256(a), _mm256_loadu_si256(b)), 2);
    const __m256i means1 = _mm256_srli_epi16(blockSums(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1)), 2);
    const __m256i rg = _mm256_unpacklo_epi64(means0, means1);
    const __m256i ba = _mm256_unpackhi_epi64(means0, means1);
    return _mm256_packs_epi32(chroma8(rg, ba, weightsU), chroma8(rg, ba, weightsV));
}

}  // namespace

ZELKA_AVX2 void lumaRowAvx2(const uint8_t* src, uint8_t* y, int width, Weights w) {
    const __m256i weights = _mm256_set1_epi32(static_cast<int>(pixelByteWeights(w.yr, w.yg, w.yb)));
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(128 * (w.yr + w.yg + w.yb)));
    const __m256i offsetMinusOne = _mm256_set1_epi16(static_cast<short>(w.yo - 1));
    // packus leaves dwords of pixels 0-3, 8-11, 16-19, 24-27 | 4-7, 12-15, 20-23, 28-31.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const auto* p = reinterpret_cast<const __m256i*>(src + 4 * static_cast<ptrdiff_t>(x));
        const __m256i lo = luma16(_mm256_loadu_si256(p), _mm256_loadu_si256(p + 1), weights, bias, offsetMinusOne);
        const __m256i hi = luma16(_mm256_loadu_si256(p + 2), _mm256_loadu_si256(p + 3), weights, bias, offsetMinusOne);
        // A 256 of the heaviest weights saturates to 255, as the reference clamps.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), bytes);
    }
    if (x < width) lumaRowSse2(src + 4 * static_cast<ptrdiff_t>(x), y + x, width - x, w);
}

ZELKA_AVX2 void chromaRowAvx2(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w) {
    const PairWeights weightsU = pairWeights(w.ur, w.ug, w.ub, w.uo);
    const PairWeights weightsV = pairWeights(w.vr, w.vg, w.vb, w.vo);
    // Each 16-pixel step packs to byte pairs U01 U45 V01 V45 | U23 U67 V23 V67
    // (as dwords); two steps side by side permute to U of both | V of both,
    // and the shuffle puts each plane in block order.
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2, 3, 6, 7,
                                           8, 9, 12, 13, 10, 11, 14, 15);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        const __m256i first = chromaWords(row0 + at, row1 + at, weightsU, weightsV);
        const __m256i second = chromaWords(row0 + at + 64, row1 + at + 64, weightsU, weightsV);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second), order);
        const __m256i uv = _mm256_shuffle_epi8(bytes, split);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
    }
    if (x + 16 <= width) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        const __m256i words = chromaWords(row0 + at, row1 + at, weightsU, weightsV);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        const __m256i uv = _mm256_shuffle_epi8(bytes, split);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
        x += 16;
    }
    if (x < width) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        chromaRowSse2(row0 + at, row1 + at, u + x / 2, v + x / 2, width - x, w);
    }
}

}  // namespace qel::video::rgba_rows
