/*
 * Tests the RGBA to I420 conversion from whole images down to single rows. ConvertRGBAToI420 is
 * checked against hand-worked samples, a small scalar oracle and libyuv, covering odd sizes,
 * bottom-up input and refused arguments. The SSE2, AVX2 and AVX-512 rows must then match the
 * reference rows byte for byte, since the conversion may pick a different set on each processor.
 * The last tests pin that choice, both as a pure function of feature flags and under a temporary
 * CPU feature mask.
 */
#include <gtest/gtest.h>

#include "vistrel/ve_status.h"
#include <libyuv/convert.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/i420_size.h"
#include "util/rgba_to_i420.h"
#include "util/rgba_to_i420_rows.h"

// Both macros are defined ahead of core/cpu_info.h so that they are in effect while it is read;
// the mask test below reaches its names through ZELKA_AI.
#define ZAI_NS ZELKA_AI
#define ZAI_BUILD 1
#include "core/cpu_info.h"

namespace qel::video {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};

// One colour with the range and matrix codes passed to the conversion, and the sample expected
// throughout each output plane. For limited BT.601 blue, luma is (25 * 255 + 4224) >> 8 = 41 and U
// is (112 * 255 + 32896) >> 8 = 240.
struct PixelCase {
    const char* name;
    Rgb colour;
    int range, matrix;
    int y, u, v;
};

// Expected samples worked out from the weight table by hand.
TEST(ConvertRGBAToI420Test, PixelTable) {
    const PixelCase cases[] = {
        {"full709_white", kWhite, 1, 1, 255, 127, 127},
        {"full709_black", kBlack, 1, 1, 0, 128, 128},
        {"full709_blue", kBlue, 1, 1, 19, 255, 116},
        {"full709_yellow", kYellow, 1, 1, 237, 0, 139},
        {"full601_white", kWhite, 1, 4, 255, 128, 128},
        {"full601_white_m3", kWhite, 1, 3, 255, 128, 128},
        {"full601_blue", kBlue, 1, 4, 29, 255, 107},
        {"full601_yellow", kYellow, 1, 3, 226, 0, 149},
        {"full2020_black", kBlack, 1, 7, 0, 128, 128},
        {"full2020_blue", kBlue, 1, 8, 15, 255, 118},
        {"full2020_yellow", kYellow, 1, 7, 240, 1, 138},
        {"limited709_white", kWhite, 0, 1, 235, 127, 128},
        {"limited709_blue", kBlue, 0, 1, 32, 240, 118},
        {"limited709_yellow", kYellow, 0, 1, 219, 15, 138},
        {"limited601_white", kWhite, 0, 4, 235, 128, 128},
        {"limited601_black", kBlack, 0, 3, 16, 128, 128},
        {"limited601_blue", kBlue, 0, 4, 41, 240, 110},
        {"limited601_yellow", kYellow, 0, 4, 210, 16, 146},
        {"limited2020_black", kBlack, 0, 7, 16, 128, 128},
        {"limited2020_white", kWhite, 0, 8, 235, 128, 128},
        {"limited2020_blue", kBlue, 0, 7, 29, 240, 119},
        {"limited2020_yellow", kYellow, 0, 8, 222, 16, 137},
        // Range: only 1 is full; every other code is limited.
        {"range_2_is_limited", kWhite, 2, 4, 235, 128, 128},
        {"range_unset_is_limited", kWhite, -1, 1, 235, 127, 128},
        // Any other set matrix is BT.709 in its range, as the upload reads it;
        // an unset matrix is limited BT.601.
        {"other_matrix_full", kWhite, 1, 0, 255, 127, 127},
        {"other_matrix_limited", kBlue, 0, 2, 32, 240, 118},
        {"unset_matrix_full_range", kWhite, 1, -1, 235, 128, 128},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 3x3 image of one colour: full and partial chroma blocks agree.
        std::vector<uint8_t> rgba(3 * 3 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = c.colour.r;
            rgba[i + 1] = c.colour.g;
            rgba[i + 2] = c.colour.b;
            // The table has no alpha column: the expected samples are the same whatever alpha
            // holds, so an odd value is used here.
            rgba[i + 3] = 17;
        }
        // Chroma rounds up at odd sizes, so a 3x3 image needs 2x2 samples in U and in V.
        std::vector<uint8_t> y(9), u(4), v(4);
        ASSERT_EQ(ConvertRGBAToI420(rgba.data(), 12, y.data(), 3, u.data(), 2, v.data(), 2, 3, 3, c.range, c.matrix),
                  0);
        for (uint8_t s : y) EXPECT_EQ(s, c.y);
        for (uint8_t s : u) EXPECT_EQ(s, c.u);
        for (uint8_t s : v) EXPECT_EQ(s, c.v);
    }
}

// Limited BT.601 weights, written out as a plain oracle.
int refY(int r, int g, int b) { return (66 * r + 129 * g + 25 * b + 4224) >> 8; }
// The weights sum to zero, so any grey gives 128. The constant is 128 * 256 plus 128 for rounding,
// and it keeps the sum positive: the lowest case, red and green at 255, is 4336 and shifts to 16.
int refU(int r, int g, int b) { return (-38 * r - 74 * g + 112 * b + 32896) >> 8; }

TEST(ConvertRGBAToI420Test, ChromaBlocksAtOddEdges) {
    // 3x3: columns 0-1 and rows 0-1 form full blocks; column 2 and row 2 are partial.
    const uint8_t red[9] = {0, 40, 80, 120, 160, 200, 240, 10, 250};
    std::vector<uint8_t> rgba(9 * 4, 0);
    // Green, blue and alpha stay 0, so a sample depends only on which red values were averaged.
    for (int i = 0; i < 9; ++i) rgba[i * 4] = red[i];
    std::vector<uint8_t> y(9), u(4), v(4);
    ASSERT_EQ(ConvertRGBAToI420(rgba.data(), 12, y.data(), 3, u.data(), 2, v.data(), 2, 3, 3, 0, 4), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(y[i], refY(red[i], 0, 0)) << i;
    // The average is taken before weighting: 320 >> 2 is 80, which gives U 116.
    EXPECT_EQ(u[0], refU((0 + 40 + 120 + 160) >> 2, 0, 0));
    // Column 2 has no right neighbour, so the two pixels above each other are averaged alone: 280
    // >> 1 is 140.
    EXPECT_EQ(u[1], refU((80 + 200) >> 1, 0, 0));
    // The last row has no row below and is paired with itself, which leaves the average of 240 and
    // 10, namely 125.
    EXPECT_EQ(u[2], refU((240 + 10 + 240 + 10) >> 2, 0, 0));
    // The corner pixel stands for its whole block.
    EXPECT_EQ(u[3], refU(250, 0, 0));
}

TEST(ConvertRGBAToI420Test, SinglePixelAndNegativeHeight) {
    const uint8_t one[4] = {255, 0, 0, 0};
    uint8_t y = 0, u = 0, v = 0;
    ASSERT_EQ(ConvertRGBAToI420(one, 4, &y, 1, &u, 1, &v, 1, 1, 1, 0, 4), 0);
    EXPECT_EQ(y, refY(255, 0, 0));
    EXPECT_EQ(u, refU(255, 0, 0));

    // Two rows, bottom-up: luma row 0 comes from source row 1.
    const uint8_t rows[8] = {10, 10, 10, 0, 200, 200, 200, 0};
    uint8_t ys[2] = {0, 0};
    // Height -2 means two rows stored bottom-up, so the output still needs two luma bytes and one
    // chroma sample of each kind. The greys 200 and 10 become 188 and 25, so an unflipped image
    // would fail clearly.
    ASSERT_EQ(ConvertRGBAToI420(rows, 4, ys, 1, &u, 1, &v, 1, 1, -2, 0, 4), 0);
    EXPECT_EQ(ys[0], refY(200, 200, 200));
    EXPECT_EQ(ys[1], refY(10, 10, 10));
}

// Each call has exactly one bad argument. Height 0 is refused although negative heights are valid,
// and the 7s show that a refused call leaves the planes alone.
TEST(ConvertRGBAToI420Test, RefusesBadArgumentsWithoutWriting) {
    const uint8_t rgba[16] = {};
    uint8_t y[4] = {7, 7, 7, 7}, u = 7, v = 7;
    EXPECT_EQ(ConvertRGBAToI420(nullptr, 8, y, 2, &u, 1, &v, 1, 2, 2, 0, 4), kVeFailed);
    EXPECT_EQ(ConvertRGBAToI420(rgba, 8, nullptr, 2, &u, 1, &v, 1, 2, 2, 0, 4), kVeFailed);
    EXPECT_EQ(ConvertRGBAToI420(rgba, 8, y, 2, nullptr, 1, &v, 1, 2, 2, 0, 4), kVeFailed);
    EXPECT_EQ(ConvertRGBAToI420(rgba, 8, y, 2, &u, 1, nullptr, 1, 2, 2, 0, 4), kVeFailed);
    EXPECT_EQ(ConvertRGBAToI420(rgba, 8, y, 2, &u, 1, &v, 1, 0, 2, 0, 4), kVeFailed);
    EXPECT_EQ(ConvertRGBAToI420(rgba, 8, y, 2, &u, 1, &v, 1, 2, 0, 0, 4), kVeFailed);
    for (uint8_t s : y) EXPECT_EQ(s, 7);
    EXPECT_EQ(u, 7);
    EXPECT_EQ(v, 7);
}

// Limited BT.601 luma uses the same weights as libyuv's ABGRToI420; its chroma
// averages round, ours truncate, so chroma may differ by one.
TEST(ConvertRGBAToI420Test, AgreesWithLibyuvOnLimitedBt601) {
    // Both sizes are odd, so the comparison includes partial chroma blocks at the right and bottom
    // edges.
    const int w = 37, h = 23;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    uint32_t seed = 12345;
    for (uint8_t& b : rgba) {
        // A fixed seed makes the bytes the same in every run. The unsigned product wraps by
        // definition, and the top byte is taken because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    const int cw = i420ChromaExtent(w), ch = i420ChromaExtent(h);
    std::vector<uint8_t> y(w * h), u(cw * ch), v(cw * ch), ly(w * h), lu(cw * ch), lv(cw * ch);
    ASSERT_EQ(ConvertRGBAToI420(rgba.data(), w * 4, y.data(), w, u.data(), cw, v.data(), cw, w, h, 0, 4), 0);
    // libyuv names formats by little-endian word order, so its ABGR is R, G, B, A in memory, the
    // same layout as our input.
    ASSERT_EQ(libyuv::ABGRToI420(rgba.data(), w * 4, ly.data(), w, lu.data(), cw, lv.data(), cw, w, h), 0);
    EXPECT_EQ(y, ly);
    for (size_t i = 0; i < u.size(); ++i) {
        EXPECT_LE(std::abs(u[i] - lu[i]), 1) << i;
        EXPECT_LE(std::abs(v[i] - lv[i]), 1) << i;
    }
}

// Every vector variant gives the reference rows' bytes for every weight row,
// every width up to several vector steps, and for random and saturating pixels.
TEST(ConvertRGBAToI420Test, VectorRowsMatchTheReference) {
    const struct {
        const char* name;
        rgba_rows::RowKernels kernels;
        bool supported;
    } variants[] = {
        {"sse2", {rgba_rows::lumaRowSse2, rgba_rows::chromaRowSse2}, true},
        {"avx2", {rgba_rows::lumaRowAvx2, rgba_rows::chromaRowAvx2}, rgba_rows::hasAvx2()},
        {"avx512bw",
         {rgba_rows::lumaRowAvx512, rgba_rows::chromaRowAvx512},
         rgba_rows::hasAvx2() && rgba_rows::hasAvx512bw()},
    };
    // Full and limited range with the BT.709, BT.601 and BT.2020 weights, and last a matrix code
    // that has no weights of its own.
    const struct { int range, matrix; } rows[] = {{1, 1}, {1, 4}, {1, 7}, {0, 1}, {0, 4}, {0, 8}, {0, 0}};
    // 140 pixels are 560 bytes, eight full 64-byte registers and 48 bytes over. Starting at width
    // 1 also covers rows too short for a single vector and the different tail lengths.
    const int maxWidth = 140;
    std::vector<uint8_t> top(maxWidth * 4), bottom(maxWidth * 4);
    // The skip below ends the whole test, not just one round, so a new variant must be placed by
    // its width.
    for (const auto& variant : variants) {
        // Variants are listed narrowest first, so all this processor runs were compared.
        if (!variant.supported) GTEST_SKIP() << variant.name << " does not run on this processor";
        // Restarting the seed gives each variant the same pixels.
        uint32_t seed = 99;
        for (int pattern = 0; pattern < 4; ++pattern) {
            for (size_t i = 0; i < top.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                const uint8_t random = static_cast<uint8_t>(seed >> 24);
                // Random, all 255, stripes of 0 and 255, random extremes.
                switch (pattern) {
                    case 0:
                        top[i] = random;
                        // The product is cut to eight bits, for example 100 * 7 = 700 becomes 188,
                        // so the two rows differ and a chroma row that read only one of them would
                        // be noticed.
                        bottom[i] = static_cast<uint8_t>(random * 7);
                        break;
                    case 1:
                        // The largest possible channel sums, where a too narrow intermediate would
                        // overflow or saturate.
                        top[i] = bottom[i] = 255;
                        break;
                    case 2:
                        // A period of three bytes over four-byte pixels gives cyan, yellow and
                        // magenta in turn, while the bottom row is magenta throughout.
                        top[i] = (i % 3) ? 255 : 0;
                        bottom[i] = (i % 2) ? 0 : 255;
                        break;
                    default:
                        // Two different bits decide the top and bottom byte, so all four pairings
                        // of 0 and 255 can occur.
                        top[i] = (random & 1) ? 255 : 0;
                        bottom[i] = (random & 2) ? 255 : 0;
                        break;
                }
            }
            for (const auto& row : rows) {
                const rgba_rows::Weights w = rgba_rows::weightsFor(row.range, row.matrix);
                for (int width = 1; width <= maxWidth; ++width) {
                    SCOPED_TRACE(::testing::Message() << variant.name << " pattern " << pattern << " range "
                                                      << row.range << " matrix " << row.matrix << " width " << width);
                    const int cw = i420ChromaExtent(width);
                    // The outputs hold exactly the samples of this width, so a kernel that stored
                    // a whole vector at the tail would write past them.
                    std::vector<uint8_t> yRef(width), yVec(width), uRef(cw), uVec(cw), vRef(cw), vVec(cw);
                    rgba_rows::lumaRowRef(top.data(), yRef.data(), width, w);
                    variant.kernels.luma(top.data(), yVec.data(), width, w);
                    rgba_rows::chromaRowRef(top.data(), bottom.data(), uRef.data(), vRef.data(), width, w);
                    variant.kernels.chroma(top.data(), bottom.data(), uVec.data(), vVec.data(), width, w);
                    // ASSERT stops at the first mismatch; a broken kernel could otherwise report
                    // thousands of the 3920 combinations run for a variant.
                    ASSERT_EQ(yVec, yRef);
                    ASSERT_EQ(uVec, uRef);
                    ASSERT_EQ(vVec, vRef);
                }
            }
        }
    }
}

// Only function addresses are compared and no row is run, so this passes on processors without
// AVX2 or AVX-512. The last check shows that AVX-512 without AVX2 falls back to SSE2.
TEST(ConvertRGBAToI420Test, KernelSelection) {
    const rgba_rows::RowKernels plain = rgba_rows::selectRowKernels(false);
    const rgba_rows::RowKernels wide = rgba_rows::selectRowKernels(true);
    EXPECT_EQ(plain.luma, &rgba_rows::lumaRowSse2);
    EXPECT_EQ(plain.chroma, &rgba_rows::chromaRowSse2);
    EXPECT_EQ(wide.luma, &rgba_rows::lumaRowAvx2);
    EXPECT_EQ(wide.chroma, &rgba_rows::chromaRowAvx2);
    const rgba_rows::RowKernels widest = rgba_rows::selectRowKernels(true, true);
    EXPECT_EQ(widest.luma, &rgba_rows::lumaRowAvx512);
    EXPECT_EQ(widest.chroma, &rgba_rows::chromaRowAvx512);
    EXPECT_EQ(rgba_rows::selectRowKernels(false, true).luma, &rgba_rows::lumaRowSse2);
}

// The conversion asks the runtime's CPU record at each call, so a masked
// feature takes the narrower rows at once.
TEST(ConvertRGBAToI420Test, RowChoiceFollowsTheCpuFeatureOverride) {
    // Taken before any mask is set; the expectations are built from these, so the test works
    // whatever the processor offers.
    const bool avx2 = ZELKA_AI::hasAvx2();
    const bool avx512 = ZELKA_AI::hasAvx512bw();
    EXPECT_EQ(rgba_rows::hasAvx2(), avx2);
    EXPECT_EQ(rgba_rows::activeRowKernels().luma, rgba_rows::selectRowKernels(avx2, avx512).luma);
    {
        // The mask lasts until the closing brace, so the next block starts again from the full
        // feature set.
        const ZELKA_AI::ScopedCpuFeatureMask mask({.avx512 = true});
        EXPECT_FALSE(rgba_rows::hasAvx512bw());
        EXPECT_EQ(rgba_rows::activeRowKernels().chroma, rgba_rows::selectRowKernels(avx2).chroma);
    }
    {
        const ZELKA_AI::ScopedCpuFeatureMask mask({.avx2 = true});
        EXPECT_FALSE(rgba_rows::hasAvx2());
        // Masking AVX2 alone leads to SSE2 even where AVX-512 is still reported.
        EXPECT_EQ(rgba_rows::activeRowKernels().luma, &rgba_rows::lumaRowSse2);
        EXPECT_EQ(rgba_rows::activeRowKernels().chroma, &rgba_rows::chromaRowSse2);
    }
    // Leaving the scope must bring the earlier answer back.
    EXPECT_EQ(rgba_rows::hasAvx2(), avx2);
}

}  // namespace
}  // namespace qel::video
