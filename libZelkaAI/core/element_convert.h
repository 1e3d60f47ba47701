#pragma once

#include <cstdint>

#include "core/build_config.h"

namespace ZAI_NS {

// Half to float: F16C for whole groups of 8 when the processor has it, the
// exact scalar form for the rest.
void convertHalfToFloat(const uint16_t* src, float* dst, uint64_t n);
// Float to half: F16C (round to nearest even) for whole groups of 8, the
// truncating scalar form for the rest.
void convertFloatToHalf(const float* src, uint16_t* dst, uint64_t n);
// dst[i] = (src[i] - mean) * scale in single precision.
void normalizeU8ToFp32(const uint8_t* src, float* dst, uint64_t n, float mean, float scale);
void normalizeU8ToFp16(const uint8_t* src, uint16_t* dst, uint64_t n, float mean, float scale);
// Three planes W + 2 floats apart with zero guard columns (left one only when
// pad is 1); plane p starts at dst + pad + p * (W + 2).
void unpackRgbRowToPlanes(const uint8_t* row, float* dst, int32_t width, float mean, float scale, int32_t pad);

float halfToFloat(uint16_t h);
uint16_t floatToHalfTruncate(float f);

namespace ref {
void convertHalfToFloat(const uint16_t* src, float* dst, uint64_t n);
void convertFloatToHalf(const float* src, uint16_t* dst, uint64_t n);
void normalizeU8ToFp32(const uint8_t* src, float* dst, uint64_t n, float mean, float scale);
}  // namespace ref

namespace x86 {
// Convert floor(n / 8) * 8 elements and return how many; the caller finishes.
// Only call when hasF16c().
uint64_t convertHalfToFloatF16c(const uint16_t* src, float* dst, uint64_t n);
uint64_t convertFloatToHalfF16c(const float* src, uint16_t* dst, uint64_t n);
// 16 samples per step; returns how many it did.
uint64_t normalizeU8ToFp32Sse2(const uint8_t* src, float* dst, uint64_t n, float mean, float scale);
}  // namespace x86

}  // namespace ZAI_NS
