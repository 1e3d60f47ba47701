/*
 * Converts 8-bit samples to float or half values as (value - mean) * scale. The float version lets
 * the SSE2 routine take the whole groups of 16 and finishes the rest with the scalar loop in ref.
 */
#include "core/element_convert.h"

namespace ZAI_NS {

namespace ref {
void normalizeU8ToFp32(const uint8_t* src, float* dst, uint64_t n, float mean, float scale) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = (static_cast<float>(src[i]) - mean) * scale;
}
}  // namespace ref

void normalizeU8ToFp32(const uint8_t* src, float* dst, uint64_t n, float mean, float scale) {
    // SSE2 is part of every x86-64 processor; no test needed.
    const uint64_t done = x86::normalizeU8ToFp32Sse2(src, dst, n, mean, scale);
    // For n = 20, done is 16 and this converts the last 4.
    ref::normalizeU8ToFp32(src + done, dst + done, n - done, mean, scale);
}

void normalizeU8ToFp16(const uint8_t* src, uint16_t* dst, uint64_t n, float mean, float scale) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = floatToHalfTruncate((static_cast<float>(src[i]) - mean) * scale);
}

// Splits an interleaved three-channel row into planes width + 2 floats apart, with a zero after
// each plane's samples and, for pad 1, one before. For width 4 and pad 1 the samples start at
// dst[1], dst[7] and dst[13], and the first plane's zeros are dst[0] and dst[5].
void unpackRgbRowToPlanes(const uint8_t* row, float* dst, int32_t width, float mean, float scale, int32_t pad) {
    if (row == nullptr || dst == nullptr || width < 0) return;
    const int64_t stride = static_cast<int64_t>(width) + 2;
    for (int p = 0; p < 3; ++p) {
        float* plane = dst + pad + p * stride;
        for (int32_t x = 0; x < width; ++x) plane[x] = (static_cast<float>(row[3 * x + p]) - mean) * scale;
        plane[width] = 0.0f;
        if (pad == 1) plane[-1] = 0.0f;
    }
}

}  // namespace ZAI_NS
