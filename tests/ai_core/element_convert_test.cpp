/*
 * Checks the conversions between float and half precision, the scaling of bytes to floats, and the
 * splitting of an RGB row into planes. The half tests run once with the processor as probed and
 * once with F16C masked. With F16C, full blocks of eight round to nearest while the tail
 * truncates, so the expected value depends on the element's position. Many comparisons go through
 * bitsOf, because == cannot tell -0 from 0 and a NaN never equals itself.
 */
#include "core/element_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/cpu_info.h"

namespace zai = ZAI_NS;

namespace {

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Round-to-nearest-even half encoding, written independently of the runtime:
// scale to the half grid in double precision and let nearbyint round.
uint16_t halfNearestOracle(float f) {
    const uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    if (std::isnan(f)) return 0x7E00;
    const double a = std::fabs(static_cast<double>(f));
    // 65520 lies midway between the largest half, 65504, and 65536. The tie goes to the even side,
    // which is infinity.
    if (a >= 65520.0) return sign | 0x7C00;
    // Below 2^-14 halves are subnormal with a fixed step of 2^-24, so the count of steps is the
    // encoding. A value that rounds up to 1024 steps gives 0x0400, which is correctly the smallest
    // normal half.
    if (a < std::ldexp(1.0, -14)) return sign | static_cast<uint16_t>(std::nearbyint(a * std::ldexp(1.0, 24)));
    int e;
    std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
    // Ten fraction bits below a leading bit of 2^(e-1) give a step of 2^(e-11). For 1.0, e is 1
    // and the step is 2^-10.
    const double grid = std::ldexp(1.0, e - 11);
    const double rounded = std::nearbyint(a / grid) * grid;
    int re;
    // Rounding can carry into the next power of two, so the exponent is taken again from the
    // rounded value. 1.9999 is 2047.9 steps, rounds to 2048 steps or 2.0, and gives re = 2,
    // exponent 16, mantissa 0 and thus 0x4000.
    const double m = std::frexp(rounded, &re);
    const uint32_t exponent = static_cast<uint32_t>(re - 1 + 15);
    const uint32_t mantissa = static_cast<uint32_t>(std::ldexp(m * 2.0 - 1.0, 10));
    return sign | static_cast<uint16_t>((exponent << 10) | mantissa);
}

// Both dispatch paths: as probed, and with F16C taken away.
class HalfConversion : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            mask_.emplace(zai::ScopedCpuFeatureMask::Mask{.f16c = true});
        }
    }
    // Holds the guard for the whole test; a local guard in SetUp would end before the test body
    // runs. Parameter true means F16C is taken away.
    std::optional<zai::ScopedCpuFeatureMask> mask_;
};

TEST_P(HalfConversion, ScalarTailConstantsBelowEightElements) {
    const float in[] = {65504.0f,
                        65519.0f,
                        1e6f,
                        -1e6f,
                        std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()};
    uint16_t out[6];
    zai::convertFloatToHalf(in, out, 6);
    // The scalar form saturates finite values beyond the range to 0x7BFF or 0xFBFF. Only a real
    // infinity gives 0x7C00, and NaN becomes 0x7FFF.
    const uint16_t expected[] = {0x7BFF, 0x7BFF, 0x7BFF, 0xFBFF, 0x7C00, 0x7FFF};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;

    // The first value drops its 2^-20 part, the second is half of the smallest subnormal and
    // truncates to zero, and the third keeps its sign.
    const float trunc[] = {1.0f + std::ldexp(1.0f, -10) + std::ldexp(1.0f, -20), std::ldexp(1.0f, -25), -0.0f};
    uint16_t t[3];
    zai::convertFloatToHalf(trunc, t, 3);
    EXPECT_EQ(t[0], 0x3C01);
    EXPECT_EQ(t[1], 0x0000);
    EXPECT_EQ(t[2], 0x8000);

    const uint16_t halves[] = {0x0001, 0x8000, 0xFE01};
    float f[3];
    zai::convertHalfToFloat(halves, f, 3);
    EXPECT_EQ(f[0], std::ldexp(1.0f, -24));
    EXPECT_EQ(bitsOf(f[1]), 0x80000000u);
    EXPECT_EQ(bitsOf(f[2]), 0x7FC00000u);
}

TEST_P(HalfConversion, EveryHalfConvertsExactlyInBlocksAndTail) {
    const bool scalarOnly = GetParam() || !zai::hasF16c();
    // 65536 is a multiple of eight, so each half passes through the blocks once. The five extra
    // elements wrap round to the values 0 to 4 and exercise the tail.
    std::vector<uint16_t> halves(65536 + 5);
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<uint16_t>(i);
    std::vector<float> out(halves.size());
    zai::convertHalfToFloat(halves.data(), out.data(), halves.size());
    for (size_t i = 0; i < halves.size(); ++i) {
        const float expected = zai::halfToFloat(halves[i]);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(out[i])) << i;
            // The scalar form drops sign and payload; the block form keeps them.
            if (scalarOnly || i >= 65536) {
                ASSERT_EQ(bitsOf(out[i]), 0x7FC00000u) << i;
            }
        } else {
            ASSERT_EQ(bitsOf(out[i]), bitsOf(expected)) << i;
        }
    }
}

TEST_P(HalfConversion, FloatBlocksRoundAndTheTailTruncates) {
    const bool scalarOnly = GetParam() || !zai::hasF16c();
    std::vector<float> in;
    // Samples the bit patterns from 2^-25 up to just below 65536. The step is odd, so the low
    // mantissa bits vary and reach different rounding cases.
    for (uint32_t b = 0x33000000u; b < 0x47800000u; b += 0x1357u) in.push_back(floatOf(b));
    for (float v : {65519.0f, 65520.0f, 1e9f, -3.0e-8f}) in.push_back(v);
    std::vector<float> all = in;
    for (float v : in) all.push_back(-v);
    // Cuts or pads the input so that exactly three elements follow the last full block, whatever
    // the count was before.
    all.resize(all.size() / 8 * 8 + 3, 1.0009765625f + 0.0004f);
    std::vector<uint16_t> out(all.size());
    zai::convertFloatToHalf(all.data(), out.data(), all.size());
    // With no F16C there are no rounding blocks, and even the full groups of eight truncate.
    const size_t blocks = scalarOnly ? 0 : all.size() / 8 * 8;
    for (size_t i = 0; i < all.size(); ++i) {
        const uint16_t expected = i < blocks ? halfNearestOracle(all[i]) : zai::floatToHalfTruncate(all[i]);
        ASSERT_EQ(out[i], expected) << i << " value " << all[i];
    }
}

INSTANTIATE_TEST_SUITE_P(F16c, HalfConversion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("WithoutF16c") : std::string("AsProbed");
                         });

TEST(HalfConversionVariants, F16cBlocksMatchTheReference) {
    if (!zai::hasF16c()) GTEST_SKIP() << "processor without F16C";
    std::vector<uint16_t> halves(4096);
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<uint16_t>(i * 16 + 3);
    std::vector<float> viaF16c(halves.size()), viaRef(halves.size());
    // The block form returns how many elements it converted. 4096 is a multiple of eight, so
    // nothing is left over.
    EXPECT_EQ(zai::x86::convertHalfToFloatF16c(halves.data(), viaF16c.data(), halves.size() + 0), halves.size());
    zai::ref::convertHalfToFloat(halves.data(), viaRef.data(), halves.size());
    for (size_t i = 0; i < halves.size(); ++i) {
        // The reference drops the sign and payload of a NaN while F16C keeps them, so their bits
        // may differ.
        if (std::isnan(viaRef[i])) continue;
        ASSERT_EQ(bitsOf(viaF16c[i]), bitsOf(viaRef[i])) << i;
    }
}

TEST(NormalizeU8, Sse2MatchesTheReferenceAtEveryLength) {
    std::vector<uint8_t> src(53);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    // The lengths lie around the 16-byte vector width: empty, tail only, exact blocks, and blocks
    // followed by a tail.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 48u, 53u}) {
        // The extra element keeps -7 as a sentinel. The loop up to and including n then also
        // catches a write past the end.
        std::vector<float> got(n + 1, -7.0f), expected(n + 1, -7.0f);
        zai::normalizeU8ToFp32(src.data(), got.data(), n, 12.5f, 1.0f / 255.0f);
        zai::ref::normalizeU8ToFp32(src.data(), expected.data(), n, 12.5f, 1.0f / 255.0f);
        for (size_t i = 0; i <= n; ++i) ASSERT_EQ(bitsOf(got[i]), bitsOf(expected[i])) << n << " " << i;
        // Exact equality needs this order, subtract and then multiply. A rearranged formula could
        // differ in the last bit.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], (static_cast<float>(src[i]) - 12.5f) * (1.0f / 255.0f)) << i;
    }
    uint16_t h[2];
    zai::normalizeU8ToFp16(src.data(), h, 2, 0.0f, 1.0f);
    EXPECT_EQ(h[0], zai::floatToHalfTruncate(static_cast<float>(src[0])));
    EXPECT_EQ(h[1], zai::floatToHalfTruncate(static_cast<float>(src[1])));
}

TEST(UnpackRgbRow, WritesThreeGuardedPlanes) {
    const uint8_t row[12] = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};
    // Each plane takes 6 floats: a zero guard, 4 pixels and another zero guard. Three planes make
    // 18, and the 19th float is the sentinel.
    std::vector<float> dst(19, -1.0f);
    zai::unpackRgbRowToPlanes(row, dst.data(), 4, 10.0f, 0.5f, 1);
    for (int p = 0; p < 3; ++p) {
        const float* plane = dst.data() + p * 6;
        EXPECT_EQ(plane[0], 0.0f) << p;
        for (int x = 0; x < 4; ++x) EXPECT_EQ(plane[1 + x], (row[3 * x + p] - 10.0f) * 0.5f) << p << " " << x;
        EXPECT_EQ(plane[5], 0.0f) << p;
    }
    EXPECT_EQ(dst[18], -1.0f);  // 18 floats written

    // With the last argument 0 the pixels start at the plane's first float, but the planes still
    // lie width + 2 apart: red starts at 0 and green at 6.
    std::vector<float> unpadded(19, -1.0f);
    zai::unpackRgbRowToPlanes(row, unpadded.data(), 4, 0.0f, 1.0f, 0);
    EXPECT_EQ(unpadded[0], 10.0f);
    EXPECT_EQ(unpadded[4], 0.0f);   // right guard
    EXPECT_EQ(unpadded[5], -1.0f);  // after the guard: untouched
    EXPECT_EQ(unpadded[6], 20.0f);
}

}  // namespace
