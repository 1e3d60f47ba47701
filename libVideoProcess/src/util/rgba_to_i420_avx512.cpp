// GCC 12's AVX-512 headers initialise their "undefined" pass-through vectors
// from themselves, which -Wuninitialized reports at every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>

#include "util/rgba_to_i420_rows.h"

namespace qel::video::rgba_rows {
namespace {

#define ZELKA_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

ZELKA_AVX512 inline __m512i wordWeights(int r, int g, int b) {
    const uint64_t packed = static_cast<uint64_t>(static_cast<uint16_t>(r)) |
                            (static_cast<uint64_t>(static_cast<uint16_t>(g)) << 16) |
                            (static_cast<uint64_t>(static_cast<uint16_t>(b)) << 32);
    return _mm512_set1_epi64(static_cast<long long>(packed));
}

// Luma of sixteen pixels as 32-bit values in pixel order. The byte weights
// multiply the pixels biased to signed bytes; the offset adds the bias back.
ZELKA_AVX512 inline __m512i luma16(__m512i px, __m512i weights, __m512i offset) {
    const __m512i biased = _mm512_xor_si512(px, _mm512_set1_epi8(static_cast<char>(0x80)));
    const __m512i pairs = _mm512_maddubs_epi16(weights, biased);
    return _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(pairs, _mm512_set1_epi16(1)), offset), 8);
}

// The sums of each 2x2 block's R, G, B and A of sixteen pixels of two rows, as
// 16-bit lanes, two blocks per 128 bits.
ZELKA_AVX512 inline __m512i blockSums(__m512i top, __m512i bottom) {
    const __m512i pairs = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m512i ones = _mm512_set1_epi8(1);
    return _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_shuffle_epi8(top, pairs), ones),
                            _mm512_maddubs_epi16(_mm512_shuffle_epi8(bottom, pairs), ones));
}

// U and V of eight blocks from their truncated means, per 128 bits U U V V of
// its two blocks.
ZELKA_AVX512 inline __m512i chroma8(__m512i means, __m512i weightsU, __m512i weightsV, __m512i offsets) {
    const __m512 u = _mm512_castsi512_ps(_mm512_madd_epi16(means, weightsU));
    const __m512 v = _mm512_castsi512_ps(_mm512_madd_epi16(means, weightsV));
    const __m512i even = _mm512_castps_si512(_mm512_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m512i odd = _mm512_castps_si512(_mm512_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(even, odd), offsets), 8);
}

}  // namespace

ZELKA_AVX512 void lumaRowAvx512(const uint8_t* src, uint8_t* y, int width, Weights w) {
    const __m512i weights = _mm512_set1_epi32(static_cast<int>(pixelByteWeights(w.yr, w.yg, w.yb)));
    const __m512i offset = _mm512_set1_epi32(w.yo + 128 * (w.yr + w.yg + w.yb));
    // The packs leave, per 128 bits k, pixels 4k.. of each of the four inputs.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const auto* p = reinterpret_cast<const __m512i*>(src + 4 * static_cast<ptrdiff_t>(x));
        const __m512i s0 = luma16(_mm512_loadu_si512(p), weights, offset);
        const __m512i s1 = luma16(_mm512_loadu_si512(p + 1), weights, offset);
        const __m512i s2 = luma16(_mm512_loadu_si512(p + 2), weights, offset);
        const __m512i s3 = luma16(_mm512_loadu_si512(p + 3), weights, offset);
        // Saturating packs clamp to 0..255 exactly as the reference does.
        const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(s0, s1), _mm512_packs_epi32(s2, s3));
        _mm512_storeu_si512(y + x, _mm512_permutexvar_epi32(order, bytes));
    }
    if (x < width) lumaRowAvx2(src + 4 * static_cast<ptrdiff_t>(x), y + x, width - x, w);
}

ZELKA_AVX512 void chromaRowAvx512(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width,
                                  Weights w) {
    const __m512i weightsU = wordWeights(w.ur, w.ug, w.ub);
    const __m512i weightsV = wordWeights(w.vr, w.vg, w.vb);
    const __m512i offsets = _mm512_broadcast_i32x4(_mm_setr_epi32(w.uo, w.uo, w.vo, w.vo));
    // After the packs, 128 bits k hold U U V V of blocks 2k, 2k+1 and then of
    // blocks 8+2k, 9+2k: the permute puts them in block order, the shuffle
    // splits U from V in each half, the last permute joins the halves.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i split =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const auto* a = reinterpret_cast<const __m512i*>(row0 + 4 * static_cast<ptrdiff_t>(x));
        const auto* b = reinterpret_cast<const __m512i*>(row1 + 4 * static_cast<ptrdiff_t>(x));
        const __m512i means0 = _mm512_srli_epi16(blockSums(_mm512_loadu_si512(a), _mm512_loadu_si512(b)), 2);
        const __m512i means1 = _mm512_srli_epi16(blockSums(_mm512_loadu_si512(a + 1), _mm512_loadu_si512(b + 1)), 2);
        const __m512i words = _mm512_packs_epi32(chroma8(means0, weightsU, weightsV, offsets),
                                                 chroma8(means1, weightsU, weightsV, offsets));
        const __m512i bytes = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(words, words));
        const __m256i halves = _mm256_shuffle_epi8(_mm512_castsi512_si256(bytes), split);
        const __m256i uv = _mm256_permute4x64_epi64(halves, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
    }
    if (x < width) {
        const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
        chromaRowAvx2(row0 + at, row1 + at, u + x / 2, v + x / 2, width - x, w);
    }
}

}  // namespace qel::video::rgba_rows
