/*
 * Checks how a tensor's buffer is rearranged into the blocked orders selected by a layout code.
 * fill() writes a different value at each (n, c, h, w), a conversion is requested through
 * fp32Data() or one of its relatives, and the result is compared with oracle() or with positions
 * worked out by hand. The blocks group outer consecutive values of n as lanes, so most edge cases
 * concern an n that does not fill the last block. Conversion changes the tensor itself: its
 * buffer, its layout and its packedCount.
 */
#include "core/pack_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tensor.h"

namespace zai = ZAI_NS;

namespace {

struct Shape {
    uint32_t n, h, w, c;
};

// Source value of (n, c, h, w): unique and never zero, so zero lanes show.
float valueOf(const Shape& s, uint32_t n, uint32_t c, uint32_t h, uint32_t w) {
    // Counts in N-C-H-W order from 1. For shape {3, 1, 1, 5}, n = 1 and c = 2 give 1 + 5 + 2 = 8.
    return 1.0f + static_cast<float>(((n * s.c + c) * s.h + h) * s.w + w);
}

// The expected packed buffer, built by walking the destination order.
std::vector<float> oracle(uint32_t code, const Shape& s) {
    const bool whole = code == 34 || code == 35;
    // Codes 34 and 35 take the whole of n as one block, so they have neither a remainder nor
    // padding.
    const uint32_t O = whole ? s.n : zai::PackLayoutTable[code].outer;
    const bool interleave = !whole && zai::PackLayoutTable[code].interleave != 0;
    const bool channelMajor = !whole && zai::PackLayoutTable[code].channelMajor != 0;
    // Rounds up: 5 outputs in blocks of 4 need 2 blocks.
    const uint32_t blocks = (s.n + O - 1) / O;
    std::vector<float> out;
    for (uint32_t k = 0; k < blocks; ++k) {
        // The last block ends at N when N >= O; a short single block pads.
        const uint32_t start = (k + 1 == blocks && s.n >= O) ? s.n - O : k * O;
        auto lanes = [&](uint32_t c, uint32_t h, uint32_t w) {
            for (uint32_t lane = 0; lane < O; ++lane) {
                const uint32_t n = start + lane;
                out.push_back(n < s.n ? valueOf(s, n, c, h, w) : 0.0f);
            }
        };
        // Rows are outermost here and channels come next, so a full row of one channel stays
        // together before the next channel starts.
        if (code == 34 || interleave) {
            for (uint32_t h = 0; h < s.h; ++h)
                for (uint32_t c = 0; c < s.c; ++c)
                    for (uint32_t w = 0; w < s.w; ++w) lanes(c, h, w);
        } else if (channelMajor) {
            for (uint32_t c = 0; c < s.c; ++c)
                for (uint32_t h = 0; h < s.h; ++h)
                    for (uint32_t w = 0; w < s.w; ++w) lanes(c, h, w);
        } else {
            for (uint32_t h = 0; h < s.h; ++h)
                for (uint32_t w = 0; w < s.w; ++w)
                    for (uint32_t c = 0; c < s.c; ++c) lanes(c, h, w);
        }
    }
    return out;
}

// A weight tensor in code 1 (N-C-H-W) or code 0 (N-H-W-C) holding valueOf.
void fill(zai::Tensor& t, const Shape& s, uint32_t layout) {
    // The layout is set before the buffer is requested, so fp32Data() is asked for the code the
    // tensor already has and there is nothing to convert.
    t.setShape(s.n, s.h, s.w, s.c);
    t.layout = layout;
    float* p = t.fp32Data(layout);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(p, nullptr);
    for (uint32_t n = 0; n < s.n; ++n)
        for (uint32_t c = 0; c < s.c; ++c)
            for (uint32_t h = 0; h < s.h; ++h)
                for (uint32_t w = 0; w < s.w; ++w) {
                    const size_t index =
                        layout == 1 ? ((n * s.c + c) * s.h + h) * s.w + w : ((n * s.h + h) * s.w + w) * s.c + c;
                    p[index] = valueOf(s, n, c, h, w);
                }
}

TEST(PackLayoutOracle, EveryUsedCodeFromBothSourceOrders) {
    const uint32_t codes[] = {0, 1, 7, 8, 9, 10, 11, 12, 22, 24, 25, 27, 34, 35};
    for (uint32_t code : codes) {
        // For 34 and 35 the block width depends on n, so 4 merely serves to choose sizes. It gives
        // n = 4, 7, 9 and 3.
        const uint32_t O = code >= 34 ? 4 : zai::PackLayoutTable[code].outer;
        // N below, equal to and not a multiple of the block width.
        std::vector<uint32_t> ns = {O, O + 3, 2 * O + 1};
        // With a width of 1 this would add a tensor with n = 0.
        if (O > 1) ns.push_back(O - 1);
        for (uint32_t n : ns) {
            for (uint32_t source : {1u, 0u}) {
                if (code == 34 && source == 0) continue;  // from N-H-W-C it is a plain copy
                if (code == source) continue;
                // Height, width and channels all differ, so two swapped axes cannot give the right
                // result by chance.
                const Shape s{n, 3, 2, 5};
                zai::Tensor t;
                fill(t, s, source);
                const float* packed = t.fp32Data(code);
                ASSERT_NE(packed, nullptr) << code;
                const std::vector<float> expected = oracle(code, s);
                // The length is compared before the elements, since it includes padded and
                // repeated lanes and bounds the loop below.
                ASSERT_EQ(t.bufferLength(), expected.size()) << "code " << code << " n " << n;
                EXPECT_EQ(t.layout, code);
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(packed[i], expected[i])
                        << "code " << code << " n " << n << " from " << source << " at " << i;
            }
        }
    }
}

TEST(PackLayoutOracle, Code34FromNhwcIsAnUnchangedCopy) {
    const Shape s{5, 3, 2, 4};
    zai::Tensor t;
    fill(t, s, 0);
    // A copy is taken first because the conversion works on the tensor itself and may replace its
    // buffer.
    std::vector<float> before(t.fp32, t.fp32 + t.count);
    const float* packed = t.fp32Data(34);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::vector<float>(packed, packed + t.count), before);
}

TEST(PackLayout, FortyOutputChannelsIntoBlocksOfSixteen) {
    const Shape s{40, 3, 3, 8};
    zai::Tensor t;
    fill(t, s, 1);
    const float* p = t.fp32Data(9);
    ASSERT_NE(p, nullptr);
    // 40 outputs need 3 blocks of 16, so 48 lanes are stored.
    EXPECT_EQ(t.packedCount, 3456u);  // 48 x 3 x 3 x 8
    const size_t blockSize = 16 * 3 * 3 * 8;
    // Lanes 0-7 of the third block (starting at N 24) repeat lanes 8-15 of the second.
    for (size_t pos = 0; pos < 3 * 3 * 8; ++pos) {
        for (uint32_t lane = 0; lane < 8; ++lane)
            ASSERT_EQ(p[2 * blockSize + pos * 16 + lane], p[blockSize + pos * 16 + 8 + lane]);
        // pos runs over h, then w, then c as the fastest, with 8 channels and width 3. For pos =
        // 35 that is c = 3, w = 1 and h = 1, since 24 + 8 + 3 = 35.
        ASSERT_EQ(p[pos * 16], valueOf(s, 0, pos % 8, pos / 24, (pos / 8) % 3));
        ASSERT_EQ(p[blockSize + pos * 16], valueOf(s, 16, pos % 8, pos / 24, (pos / 8) % 3));
        // The last lane of the last block is output 24 + 15 = 39, so the block ends exactly at the
        // final output.
        ASSERT_EQ(p[2 * blockSize + pos * 16 + 15], valueOf(s, 39, pos % 8, pos / 24, (pos / 8) % 3));
    }
}

TEST(PackLayout, ThreeChannelsIntoBlocksOfFourLeaveAZeroLane) {
    const Shape s{3, 1, 1, 5};
    zai::Tensor t;
    fill(t, s, 1);
    const float* p = t.fp32Data(12);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(t.packedCount, 20u);
    for (uint32_t c = 0; c < 5; ++c) {
        for (uint32_t lane = 0; lane < 3; ++lane) EXPECT_EQ(p[c * 4 + lane], valueOf(s, lane, c, 0, 0));
        EXPECT_EQ(p[c * 4 + 3], 0.0f);
    }
}

TEST(PackLayout, SameCodeTwiceReturnsTheCachedBuffer) {
    zai::Tensor t;
    fill(t, Shape{20, 3, 3, 4}, 1);
    float* first = t.fp32Data(11);
    // The length is kept as well as the pointer, because packing the packed data a second time
    // could change it from 24 outputs to something else.
    const uint64_t length = t.packedCount;
    EXPECT_EQ(t.fp32Data(11), first);
    EXPECT_EQ(t.packedCount, length);
}

TEST(PackLayout, RefusesUnknownCodesAndRepacksOfPackedBuffers) {
    zai::Tensor t;
    fill(t, Shape{8, 3, 3, 4}, 1);
    float* original = t.fp32;
    // A refused request returns null and leaves buffer and layout as they were, so the tensor can
    // still be packed with a valid code afterwards.
    EXPECT_EQ(t.fp32Data(36), nullptr);
    EXPECT_EQ(t.fp32, original);
    EXPECT_EQ(t.layout, 1u);
    ASSERT_NE(t.fp32Data(9), nullptr);
    float* packed = t.fp32;
    EXPECT_EQ(t.fp32Data(11), nullptr);  // from code 9 there is no defined order
    // Even going back to the plain order is refused once a buffer is packed; the source order is
    // gone.
    EXPECT_EQ(t.fp32Data(0), nullptr);
    EXPECT_EQ(t.fp32, packed);
    EXPECT_EQ(t.layout, 9u);
}

TEST(PackLayout, HalfAndByteBuffersPackLikeFloats) {
    // 5 x 1 x 2 x 3 gives the values 1 to 30, which fit in a byte, so the casts lose nothing. The
    // 16-bit buffer holds plain integers here, as packing only moves elements.
    const Shape s{5, 1, 2, 3};
    zai::Tensor f, h, b;
    fill(f, s, 1);
    for (zai::Tensor* t : {&h, &b}) {
        t->setShape(s.n, s.h, s.w, s.c);
        t->layout = 1;
    }
    uint16_t* hp = h.fp16Data(1);
    uint8_t* bp = b.u8Data(1);
    for (uint32_t i = 0; i < f.count; ++i) {
        hp[i] = static_cast<uint16_t>(f.fp32[i]);
        bp[i] = static_cast<uint8_t>(f.fp32[i]);
    }
    const float* fp = f.fp32Data(12);
    const uint16_t* hq = h.fp16Data(12);
    const uint8_t* bq = b.u8Data(12);
    ASSERT_EQ(f.packedCount, h.packedCount);
    ASSERT_EQ(f.packedCount, b.packedCount);
    for (uint64_t i = 0; i < f.packedCount; ++i) {
        EXPECT_EQ(hq[i], static_cast<uint16_t>(fp[i])) << i;
        EXPECT_EQ(bq[i], static_cast<uint8_t>(fp[i])) << i;
    }
}

TEST(PackLayout, OffsetsAreSubtractedPerOutputChannel) {
    const Shape s{2, 1, 1, 3};
    zai::Tensor t;
    fill(t, s, 1);
    // One offset per output: lane 1 at c = 2 holds 1 + 3 + 2 = 6 and becomes -94.
    const float offsets[] = {1.0f, 100.0f};
    const float* p = t.packFp32(12, false, false, false, offsets);
    ASSERT_NE(p, nullptr);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(p[c * 4 + 0], valueOf(s, 0, c, 0, 0) - 1.0f);
        EXPECT_EQ(p[c * 4 + 1], valueOf(s, 1, c, 0, 0) - 100.0f);
        // The padded lane stays 0. There are two offsets for four lanes, so subtracting there
        // would read past the array.
        EXPECT_EQ(p[c * 4 + 2], 0.0f);
    }
}

TEST(PackLayout, KeepTailPadsTheLastBlockInstead) {
    const Shape s{6, 1, 1, 2};
    zai::Tensor t;
    fill(t, s, 1);
    // The third argument keeps the tail: outputs 4 and 5 are followed by two zero lanes, where the
    // default would start the last block at output 2 and fill it.
    const float* p = t.packFp32(12, false, true, false, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(t.packedCount, 16u);
    for (uint32_t c = 0; c < 2; ++c) {
        // The second block starts at 8, after 4 lanes for each of 2 channels.
        EXPECT_EQ(p[8 + c * 4 + 0], valueOf(s, 4, c, 0, 0));
        EXPECT_EQ(p[8 + c * 4 + 1], valueOf(s, 5, c, 0, 0));
        EXPECT_EQ(p[8 + c * 4 + 2], 0.0f);
        EXPECT_EQ(p[8 + c * 4 + 3], 0.0f);
    }
}

TEST(PackLayout, TableRowsOfTheUsedCodes) {
    struct Row {
        uint32_t code, outer, inner, interleave, channelMajor;
    };
    // Codes 19 and 30, the rows with an inner size of 4, are not among those compared with the
    // oracle, so their table entries are checked here alone.
    const Row rows[] = {{0, 1, 1, 0, 0},   {1, 1, 1, 0, 1},   {7, 32, 1, 0, 0}, {9, 16, 1, 0, 0},  {12, 4, 1, 0, 0},
                        {19, 16, 4, 0, 0}, {22, 16, 1, 1, 0}, {27, 1, 1, 1, 0}, {30, 16, 4, 1, 0}, {34, 1, 1, 0, 0}};
    for (const Row& r : rows) {
        const zai::PackLayout& row = zai::PackLayoutTable[r.code];
        EXPECT_EQ(row.outer, r.outer) << r.code;
        EXPECT_EQ(row.inner, r.inner) << r.code;
        EXPECT_EQ(row.interleave, r.interleave) << r.code;
        EXPECT_EQ(row.channelMajor, r.channelMajor) << r.code;
        EXPECT_EQ(row.zero, 0) << r.code;
    }
}

}  // namespace
