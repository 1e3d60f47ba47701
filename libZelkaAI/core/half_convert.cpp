/*
 * Converts arrays between half and single precision. The outer functions let the F16C kernels do
 * the leading elements when the CPU has them, and the scalar loops in ref finish from the count
 * those kernels return.
 */
#include <cstring>

#include "core/cpu_info.h"
#include "core/element_convert.h"

namespace ZAI_NS {

float halfToFloat(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1Fu;
    const uint32_t mantissa = h & 0x3FFu;
    uint32_t bits;
    if (exponent == 31) {
        // A NaN becomes one fixed quiet NaN and loses its sign and payload; an infinity keeps its
        // sign.
        bits = mantissa != 0 ? 0x7FC00000u : (sign | 0x7F800000u);
    } else if (exponent == 0) {
        // m * 2^-24 is exact in single precision.
        float value = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
        std::memcpy(&bits, &value, sizeof bits);
        bits |= sign;
    } else {
        // Rebias the exponent by 127 - 15 = 112: 0x3C00 has exponent 15, which becomes 127 and
        // gives 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

uint16_t floatToHalfTruncate(float f) {
    uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
    const uint32_t a = x & 0x7FFFFFFFu;
    if (a > 0x7F800000u) return 0x7FFF;
    if (a == 0x7F800000u) return static_cast<uint16_t>(sign | 0x7C00u);
    // Finite values above 65504 clamp to the largest half instead of becoming infinite.
    if (a > 0x477FE000u) return static_cast<uint16_t>(sign | 0x7BFFu);
    if (a < 0x38800000u) {
        // Below 2^-14 the result is subnormal. For 2^-15, k is 113 - 112 = 1 and the mantissa
        // becomes 0x200, or 512 * 2^-24. The k < 24 test also keeps the shift in range.
        const uint32_t k = 113 - (a >> 23);
        if (k < 24) return static_cast<uint16_t>(sign | ((((a & 0x7FFFFFu) | 0x800000u) >> k) >> 13));
        return sign;
    }
    return static_cast<uint16_t>(sign | ((a - 0x38000000u) >> 13));
}

namespace ref {

void convertHalfToFloat(const uint16_t* src, float* dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = halfToFloat(src[i]);
}

void convertFloatToHalf(const float* src, uint16_t* dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = floatToHalfTruncate(src[i]);
}

}  // namespace ref

void convertHalfToFloat(const uint16_t* src, float* dst, uint64_t n) {
    const uint64_t done = hasF16c() ? x86::convertHalfToFloatF16c(src, dst, n) : 0;
    ref::convertHalfToFloat(src + done, dst + done, n - done);
}

void convertFloatToHalf(const float* src, uint16_t* dst, uint64_t n) {
    const uint64_t done = hasF16c() ? x86::convertFloatToHalfF16c(src, dst, n) : 0;
    ref::convertFloatToHalf(src + done, dst + done, n - done);
}

}  // namespace ZAI_NS
