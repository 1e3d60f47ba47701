// Concat, Resize, Shuffle, Split, ShuffleSplit2, Slice and Reshape.

#include <climits>
#include <numeric>

#include "ai_ops_test_support.h"
#include "core/run_env.h"
#include "impl_x86/concat/concat_kernels.h"
#include "operators/concat.h"
#include "operators/reshape.h"
#include "operators/resize.h"
#include "operators/shuffle_split2.h"
#include "operators/slice.h"

using namespace ai_ops_test;

namespace {

// Consecutive values make each element's origin readable from its value, so a misplaced element
// shows where it came from.
std::vector<float> iota(size_t n, float start) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Holds one layer with its tensors and run environment. The destructor body deletes the layer
// before the maps it points into are destroyed.
struct Net1 {
    zai::TensorMap blobs, weights;
    zai::Layer* layer = nullptr;
    zai::x86::RunEnv env;
    ~Net1() { delete layer; }
    // Creates the layer, prepares it and runs it, stopping at the first failure. A false result
    // therefore does not tell which step refused, and tests that care call the steps themselves.
    // Use it once per Net1, because it replaces the layer pointer.
    bool run(const Desc& d) {
        layer = createLayer(d, blobs, weights);
        if (layer == nullptr) return false;
        return layer->prepare(&env) && layer->forward(&env);
    }
};

}  // namespace

// Compares the layer on each tier with the scalar reference kernel, then checks one width join
// against values written out by hand, so that an error shared with the reference would still show.
TEST(Concat, JoinsChannelsAndWidthOnEveryTier) {
    struct Case {
        const char* name;
        int32_t axis;
        std::vector<std::vector<uint32_t>> shapes;  // h, w, c per input
    };
    const Case cases[] = {
        {"3+3", 3, {{4, 4, 3}, {4, 4, 3}}},
        {"8+2+2", 3, {{2, 2, 8}, {2, 3, 2}, {2, 3, 2}}},
        {"2+8+2", 3, {{2, 2, 2}, {2, 2, 8}, {2, 2, 2}}},
        {"5+7", 3, {{3, 3, 5}, {3, 3, 7}}},
        {"four heads", 3, {{2, 2, 16}, {2, 2, 4}, {2, 2, 9}, {2, 2, 1}}},
        {"single", 3, {{2, 3, 5}}},
        {"width", 2, {{1, 5, 4}, {1, 3, 4}}},
        {"width three", 2, {{2, 5, 16}, {2, 1, 16}, {2, 7, 16}}},
    };
    forEachTier([&](const char* tier) {
        for (const Case& c : cases) {
            Net1 net;
            std::vector<std::string> names;
            std::vector<std::vector<float>> data;
            for (size_t k = 0; k < c.shapes.size(); ++k) {
                const auto& s = c.shapes[k];
                // The 8+2+2 case keeps the pixel counts equal.
                const uint32_t w = c.name == std::string("8+2+2") ? 2 : s[1];
                names.push_back("in" + std::to_string(k));
                // Input k starts at 1000 * k. The largest input here has 2 * 7 * 16 = 224 values,
                // so the ranges never overlap and a value names its input.
                data.push_back(iota(s[0] * w * s[2], 1000.0f * static_cast<float>(k)));
                fill(net.blobs, names.back(), 1, s[0], w, s[2], data.back());
            }
            Desc d("Concat", {});
            std::vector<std::string> blobNames = names;
            blobNames.push_back("out");
            Desc full = [&] {
                // The blobs are passed as an initializer list, whose length is fixed at compile
                // time, so each number of names needs its own call. The default branch serves the
                // case with four inputs and one output.
                switch (blobNames.size()) {
                    case 2:
                        return Desc("Concat", {blobNames[0], blobNames[1]});
                    case 3:
                        return Desc("Concat", {blobNames[0], blobNames[1], blobNames[2]});
                    case 4:
                        return Desc("Concat", {blobNames[0], blobNames[1], blobNames[2], blobNames[3]});
                    default:
                        return Desc("Concat", {blobNames[0], blobNames[1], blobNames[2], blobNames[3], blobNames[4]});
                }
            }();
            // The channel axis is given as -1, counted from the end, while the reference kernel
            // below gets the plain 3. Both must mean the same axis.
            full.param(0, c.axis == 3 ? -1 : 2);
            ASSERT_TRUE(net.run(full)) << c.name << " " << tier;
            // The reference kernel defines the result.
            std::vector<zai::ConcatInput> ins;
            for (const std::string& n : names) {
                const zai::Tensor& t = net.blobs[n];
                ins.push_back({t.fp32, static_cast<int32_t>(t.w), static_cast<int32_t>(t.c)});
            }
            const zai::Tensor& o = net.blobs["out"];
            // The -1 filling occurs in no input, so an element the reference kernel skipped would
            // show up as a mismatch.
            std::vector<float> want(o.count, -1.0f);
            zai::ref::concatKernelRef(ins, want.data(), static_cast<int32_t>(o.h), static_cast<int32_t>(o.w), c.axis);
            EXPECT_EQ(values(o), want) << c.name << " " << tier;
        }
    });
    // Width join of 1x1x5x4 and 1x1x3x4: 20 values of input 0, then 12 of input 1.
    Net1 net;
    fill(net.blobs, "a", 1, 1, 5, 4, iota(20, 0.0f));
    fill(net.blobs, "b", 1, 1, 3, 4, iota(12, 100.0f));
    Desc d("Concat", {"a", "b", "out"});
    d.param(0, 2);
    ASSERT_TRUE(net.run(d));
    // With a height of 1 a width join is just one input after the other, so the expected result is
    // a plain append.
    std::vector<float> want = iota(20, 0.0f);
    const std::vector<float> tail = iota(12, 100.0f);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(values(net.blobs["out"]), want);
}

// The axes other than the joined one must agree. The first input is 2x2x4, so a second input of
// 2x2x7 joins along channels and one of 2x5x4 along width.
TEST(Concat, RefusesDisagreeingShapesAndUnknownAxes) {
    struct Case {
        const char* name;
        int32_t axis;
        std::vector<uint32_t> b;
        bool ok;
    };
    const Case cases[] = {
        {"channels, other width", 3, {1, 2, 3, 4}, false},
        {"channels, other height", 3, {1, 3, 2, 4}, false},
        {"channels ok", 3, {1, 2, 2, 7}, true},
        {"width, other channels", 2, {1, 2, 5, 3}, false},
        {"width ok", 2, {1, 2, 5, 4}, true},
        {"axis 4", 4, {1, 2, 2, 4}, false},
        {"batch 2", 3, {2, 2, 2, 4}, false},
    };
    for (const Case& c : cases) {
        Net1 net;
        // In the batch case both inputs have batch 2, so the refusal is about the batch size and
        // not about a mismatch.
        fill(net.blobs, "a", c.name == std::string("batch 2") ? 2 : 1, 2, 2, 4, {});
        fill(net.blobs, "b", c.b[0], c.b[1], c.b[2], c.b[3], {});
        Desc d("Concat", {"a", "b", "out"});
        d.param(0, c.axis);
        net.layer = createLayer(d, net.blobs, net.weights);
        EXPECT_EQ(net.layer->prepare(&net.env), c.ok) << c.name;
    }
}

TEST(Resize, EdgeTables) {
    struct Case {
        const char* name;
        // Mode 0 is nearest and 1 bilinear. Coordinate rule 0 divides by the scale, 1 aligns the
        // corners and 2 uses pixel centres. The explicit size counts only when both parts are
        // given: with height 40 and width 0 the scales decide, and 2x2 becomes 4x4.
        int32_t mode, coord, outW, outH;
        float scaleW, scaleH;
        uint32_t inH, inW;
        uint32_t wantH, wantW;
        // For half pixels at scale 2, output x reads (x + 0.5) / 2 - 0.5, that is -0.25, 0.25,
        // 0.75 and 1.25, and clamping to 0..1 gives 0, 0.25, 0.75, 1. Aligned nearest from 3 to 5
        // steps by 2 / 4: positions 0, 0.5, 1, 1.5, 2 round half up to 0, 1, 1, 2, 2.
        std::vector<float> want;  // channel 0, row-major; empty: not checked
    };
    // Input channel 0 holds 10*y + x.
    const Case cases[] = {
        {"nearest 2x", 0, 0, 0, 0, 2.0f, 2.0f, 2, 2, 4, 4, {0, 0, 1, 1, 0, 0, 1, 1, 10, 10, 11, 11, 10, 10, 11, 11}},
        {"nearest align 3->5", 0, 1, 5, 1, 0.0f, 0.0f, 1, 3, 1, 5, {0, 1, 1, 2, 2}},
        // Align-corners steps by (in - 1) / (out - 1), which in / out would not give here.
        {"nearest align 2->4", 0, 1, 4, 1, 0.0f, 0.0f, 1, 2, 1, 4, {0, 0, 1, 1}},
        {"bilinear align 3->5", 1, 1, 5, 1, 0.0f, 0.0f, 1, 3, 1, 5, {0, 0.5f, 1, 1.5f, 2}},
        {"nearest half pixel",
         0,
         2,
         0,
         0,
         2.0f,
         2.0f,
         2,
         2,
         4,
         4,
         {0, 0, 1, 1, 0, 0, 1, 1, 10, 10, 11, 11, 10, 10, 11, 11}},
        {"bilinear half pixel 2x", 1, 2, 0, 0, 2.0f, 1.0f, 1, 2, 1, 4, {0, 0.25f, 0.75f, 1}},
        {"bilinear asym half", 1, 0, 0, 0, 0.5f, 0.5f, 4, 4, 2, 2, {0, 2, 20, 22}},
        {"bilinear align height 1", 1, 1, 2, 1, 0.0f, 0.0f, 3, 2, 1, 2, {0, 1}},
        {"explicit height only", 0, 0, 0, 40, 2.0f, 2.0f, 2, 2, 4, 4, {}},
    };
    forEachTier([&](const char* tier) {
        // One channel, 8 and 12 give the tiers different vector widths and leftovers to deal with.
        for (uint32_t C : {1u, 8u, 12u}) {
            for (const Case& c : cases) {
                Net1 net;
                std::vector<float> x(c.inH * c.inW * C);
                // Channel ch is channel 0 plus 100 * ch. Interpolation weights sum to 1, so the
                // offset passes through unchanged and one table of expected values serves each
                // channel.
                for (uint32_t y = 0; y < c.inH; ++y)
                    for (uint32_t xx = 0; xx < c.inW; ++xx)
                        for (uint32_t ch = 0; ch < C; ++ch)
                            x[(y * c.inW + xx) * C + ch] = static_cast<float>(10 * y + xx) + 100.0f * ch;
                fill(net.blobs, "in", 1, c.inH, c.inW, C, x);
                Desc d("Resize", {"in", "out"});
                d.param(0, c.mode).param(1, c.coord).param(2, c.outW).param(3, c.outH);
                d.floatParam(16, c.scaleW).floatParam(17, c.scaleH);
                ASSERT_TRUE(net.run(d)) << c.name;
                const zai::Tensor& o = net.blobs["out"];
                ASSERT_EQ(o.h, c.wantH) << c.name;
                ASSERT_EQ(o.w, c.wantW) << c.name;
                // A case with no expected values ends after the size checks above.
                for (size_t i = 0; i < c.want.size(); ++i)
                    for (uint32_t ch = 0; ch < C; ++ch)
                        EXPECT_FLOAT_EQ(o.fp32[i * C + ch], c.want[i] + 100.0f * ch)
                            << c.name << " " << tier << " C " << C << " i " << i;
            }
        }
    });
    Net1 net;
    fill(net.blobs, "in", 1, 2, 2, 4, {});
    Desc d("Resize", {"in", "out"});
    // Mode 2 gets through prepare and must be refused by forward, with the 5 written in between
    // still in place.
    d.param(0, 2).floatParam(16, 1.0f).floatParam(17, 1.0f);
    net.layer = createLayer(d, net.blobs, net.weights);
    ASSERT_TRUE(net.layer->prepare(&net.env));
    net.blobs["out"].fp32Data(0)[0] = 5.0f;
    EXPECT_FALSE(net.layer->forward(&net.env));
    EXPECT_EQ(net.blobs["out"].fp32[0], 5.0f);
}

// Channels are cut into equal groups and read across them: output i * groups + j takes input j *
// (c / groups) + i. For 3 groups of 6 channels the groups are 01, 23 and 45, which gives 0, 2, 4,
// 1, 3, 5. One group, or as many groups as channels, changes nothing.
TEST(Shuffle, ChannelOrders) {
    struct Case {
        const char* name;
        const char* type;
        int32_t groups;
        uint32_t c;
        std::vector<std::vector<float>> want;  // per output, first pixel
    };
    const Case cases[] = {
        {"groups 3 of 6", "Shuffle", 3, 6, {{0, 2, 4, 1, 3, 5}}},
        {"groups 2 of 6", "Shuffle", 2, 6, {{0, 3, 1, 4, 2, 5}}},
        {"groups 1", "Shuffle", 1, 5, {{0, 1, 2, 3, 4}}},
        {"groups = c", "Shuffle", 5, 5, {{0, 1, 2, 3, 4}}},
        {"groups 4 of 12", "Shuffle", 4, 12, {{0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}}},
    };
    for (const Case& c : cases) {
        Net1 net;
        fill(net.blobs, "in", 1, 2, 3, c.c, iota(6 * c.c, 0.0f));
        Desc d(c.type, {"in", "out"});
        d.param(0, c.groups);
        ASSERT_TRUE(net.run(d)) << c.name;
        const std::vector<float> got = values(net.blobs["out"]);
        // The input counts on through the pixels, so pixel p expects the first pixel's order plus
        // p * c. This would expose a shuffle that reads across pixel borders.
        for (uint32_t p = 0; p < 6; ++p)
            for (uint32_t k = 0; k < c.c; ++k)
                EXPECT_EQ(got[p * c.c + k], c.want[0][k] + static_cast<float>(p * c.c)) << c.name;
    }
    Net1 zero;
    fill(zero.blobs, "in", 1, 1, 1, 4, {});
    Desc d("Shuffle", {"in", "out"});
    // The group count is never set on this record, and prepare must refuse it, since the group
    // size is a quotient by that count.
    zero.layer = createLayer(d, zero.blobs, zero.weights);
    EXPECT_FALSE(zero.layer->prepare(&zero.env));
}

// Each output gets c / outputs neighbouring channels of each pixel.
TEST(Split, ChannelRuns) {
    {
        Net1 net;
        // 7 channels over 2 outputs give 3 each. Channel 6 is left over and appears in neither, so
        // the values 6 and 13 are missing from the results below.
        fill(net.blobs, "in", 1, 1, 2, 7, iota(14, 0.0f));
        ASSERT_TRUE(net.run(Desc("Split", {"in", "o0", "o1"})));
        EXPECT_EQ(values(net.blobs["o0"]), (std::vector<float>{0, 1, 2, 7, 8, 9}));
        EXPECT_EQ(values(net.blobs["o1"]), (std::vector<float>{3, 4, 5, 10, 11, 12}));
    }
    {
        Net1 net;
        fill(net.blobs, "in", 1, 2, 2, 3, iota(12, 0.0f));
        ASSERT_TRUE(net.run(Desc("Split", {"in", "o0", "o1", "o2"})));
        EXPECT_EQ(values(net.blobs["o2"]), (std::vector<float>{2, 5, 8, 11}));
    }
    {
        Net1 net;
        fill(net.blobs, "in", 1, 1, 2, 8, iota(16, 0.0f));
        // 8 / 4 = 2 channels each, so the last output takes channels 6 and 7 of both pixels.
        ASSERT_TRUE(net.run(Desc("Split", {"in", "o0", "o1", "o2", "o3"})));
        EXPECT_EQ(values(net.blobs["o3"]), (std::vector<float>{6, 7, 14, 15}));
    }
    Net1 none;
    fill(none.blobs, "in", 1, 1, 2, 8, {});
    // With no output to share the channels among, prepare has to refuse.
    none.layer = createLayer(Desc("Split", {"in"}), none.blobs, none.weights);
    EXPECT_FALSE(none.layer->prepare(&none.env));
}

// The expected orders are those of joining a and b, shuffling, and cutting in half. For 4 groups
// the joined 0 1 2 3 10 11 12 13 falls into pairs, their first members give 0, 2, 10, 12, and
// their second members form the other output.
TEST(ShuffleSplit2, FusedOrdersEqualConcatShuffleSplit) {
    struct Case {
        const char* name;
        int32_t groups;
        int outputs;
        std::vector<float> o0, o1;  // a = 0..3, b = 10..13, first pixel
    };
    const Case cases[] = {
        {"two outputs groups 2", 2, 2, {0, 10, 1, 11}, {2, 12, 3, 13}},
        {"two outputs groups 4", 4, 2, {0, 2, 10, 12}, {1, 3, 11, 13}},
        {"one output groups 2", 2, 1, {0, 10, 1, 11, 2, 12, 3, 13}, {}},
        {"one output groups 4", 4, 1, {0, 2, 10, 12, 1, 3, 11, 13}, {}},
    };
    for (const Case& c : cases) {
        Net1 net;
        // Both inputs hold their first pixel plus 20 in the second pixel, so one expected row
        // covers both.
        fill(net.blobs, "a", 1, 1, 2, 4, {0, 1, 2, 3, 20, 21, 22, 23});
        fill(net.blobs, "b", 1, 1, 2, 4, {10, 11, 12, 13, 30, 31, 32, 33});
        Desc d =
            c.outputs == 2 ? Desc("ShuffleSplit2", {"a", "b", "o0", "o1"}) : Desc("ShuffleSplit2", {"a", "b", "o0"});
        d.param(0, c.groups);
        ASSERT_TRUE(net.run(d)) << c.name;
        const std::vector<float> o0 = values(net.blobs["o0"]);
        for (size_t i = 0; i < c.o0.size(); ++i) {
            EXPECT_EQ(o0[i], c.o0[i]) << c.name;
            // The size of the expected row is also the output's channel count, so adding it moves
            // on by one pixel.
            EXPECT_EQ(o0[c.o0.size() + i], c.o0[i] + 20.0f) << c.name;  // second pixel
        }
        if (c.outputs == 2) {
            const std::vector<float> o1 = values(net.blobs["o1"]);
            for (size_t i = 0; i < c.o1.size(); ++i) EXPECT_EQ(o1[i], c.o1[i]) << c.name;
        }
    }
    // The four answers fit a rule that the group count, the first argument, is even and divides
    // the second: 3 is odd, and 5 is no multiple of 2.
    EXPECT_TRUE(zai::core::ShuffleSplit2::computes(2, 4));
    EXPECT_TRUE(zai::core::ShuffleSplit2::computes(6, 6));
    EXPECT_FALSE(zai::core::ShuffleSplit2::computes(3, 6));
    EXPECT_FALSE(zai::core::ShuffleSplit2::computes(2, 5));
    Net1 odd;
    fill(odd.blobs, "a", 1, 1, 2, 6, {});
    fill(odd.blobs, "b", 1, 1, 2, 6, {});
    Desc d("ShuffleSplit2", {"a", "b", "o0", "o1"});
    d.param(0, 3);
    odd.layer = createLayer(d, odd.blobs, odd.weights);
    // The same pair of 3 and 6 must be turned down by the layer, so an unsupported grouping never
    // reaches the forward.
    EXPECT_FALSE(odd.layer->prepare(&odd.env));
}

// Checks the output shape and its leading values for single, repeated, ignored and refused ranges
// on an 8x8x16 input, where each value spells out its own row, column and channel.
TEST(Slice, TableOfRanges) {
    struct Case {
        const char* name;
        // Groups of start, end, axis and step, with the end excluded. The length is (end - start)
        // / step cut to a whole number: columns 1 to 7 by 2 give 3, rows 0 to 5 by 2 give 2, so
        // row 4 is not taken, and rows 5 to 0 by -1 give rows 5 down to 1.
        std::vector<int32_t> quads;
        bool ok;
        uint32_t h, w, c;
        // In "channels 4-11" the ninth value is 104: after eight channels of column 0 the output
        // goes on with channel 4 of column 1.
        std::vector<float> first;  // leading output values
    };
    // Input 8x8x16; value = 1000*y + 100*x + c.
    const Case cases[] = {
        {"channels 0-1", {0, 2, 3, 1}, true, 8, 8, 2, {0, 1, 100, 101}},
        {"channels 4-11", {4, 12, 3, 1}, true, 8, 8, 8, {4, 5, 6, 7, 8, 9, 10, 11, 104}},
        {"columns 1,3,5", {1, 7, 2, 2}, true, 8, 3, 16, {100, 101}},
        {"rows 0,2", {0, 5, 1, 2}, true, 2, 8, 16, {0}},
        {"rows backwards", {5, 0, 1, -1}, true, 5, 8, 16, {5000}},
        {"ignored quads", {0, 2, 4, 1, -1, 3, 3, 1, 0, 2, 3, 0}, true, 8, 8, 16, {0, 1, 2}},
        {"axis 0 accepted", {0, 1, 0, 1}, true, 8, 8, 16, {0}},
        {"later wins", {0, 2, 2, 1, 2, 4, 2, 1}, true, 8, 2, 16, {200}},
        {"past the end", {4, 20, 3, 1}, false, 0, 0, 0, {}},
        {"negative extent", {4, 2, 3, 1}, false, 0, 0, 0, {}},
        {"start outside", {9, 12, 2, 1}, false, 0, 0, 0, {}},
        // The span end - start leaves 32 bits: a division trap, and a wrapped
        // span that read as one element.
        {"span of -2^31 backwards", {0, INT32_MIN, 3, -1}, false, 0, 0, 0, {}},
        {"wrapping span", {2, INT32_MIN + 1, 3, INT32_MAX}, false, 0, 0, 0, {}},
    };
    forEachTier([&](const char* tier) {
        for (const Case& c : cases) {
            Net1 net;
            std::vector<float> x(8 * 8 * 16);
            for (int y = 0; y < 8; ++y)
                for (int xx = 0; xx < 8; ++xx)
                    for (int ch = 0; ch < 16; ++ch) x[(y * 8 + xx) * 16 + ch] = 1000.0f * y + 100.0f * xx + ch;
            fill(net.blobs, "in", 1, 8, 8, 16, x);
            Desc d("Slice", {"in", "out"});
            for (size_t i = 0; i < c.quads.size(); ++i) d.param(static_cast<int>(i), c.quads[i]);
            // Sixteen slots hold four quads. Filling the rest with -1 gives them a negative start,
            // one of the forms the "ignored quads" case shows to have no effect.
            for (size_t i = c.quads.size(); i < 16; ++i) d.param(static_cast<int>(i), -1);
            // Refusal instead of clamping is expected for an end of 20 on 16 channels. In the
            // wrapping case the true span is -2^31 - 1, which in 32 bits becomes 2^31 - 1, and
            // dividing by the equal step would give a believable length of 1.
            EXPECT_EQ(net.run(d), c.ok) << c.name;
            if (!c.ok) continue;
            const zai::Tensor& o = net.blobs["out"];
            EXPECT_EQ(o.h, c.h) << c.name;
            EXPECT_EQ(o.w, c.w) << c.name;
            EXPECT_EQ(o.c, c.c) << c.name;
            for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(o.fp32[i], c.first[i]) << c.name << " " << tier;
        }
    });
}

// An unfed blob reaches a layer as an empty batch (n 0): both resize modes
// keep to the output's zero elements instead of computing one image.
TEST(Resize, EmptyBatchWritesNothing) {
    forEachTier([&](const char* tier) {
        for (int32_t mode : {0, 1}) {
            Net1 net;
            fill(net.blobs, "in", 0, 2, 4, 3, {});
            Desc d("Resize", {"in", "out"});
            d.param(0, mode).param(2, 4).param(3, 4);
            // An empty batch is not an error: the run must succeed, with the batch of 0 carried
            // over to the output although a 4x4 size is requested.
            ASSERT_TRUE(net.run(d)) << tier << " mode " << mode;
            const zai::Tensor& o = net.blobs["out"];
            EXPECT_EQ(o.n, 0u);
            EXPECT_EQ(o.count, 0u);
        }
    });
}

// A reshape only changes the dimensions, so the output points at the input's storage and is marked
// as borrowing it. The later parts cover inferred sizes, counts that do not fit, and inputs
// without data.
TEST(Reshape, SharesStorageAndRefusesOtherCounts) {
    Net1 net;
    fill(net.blobs, "in", 1, 32, 32, 16, iota(32 * 32 * 16, 0.0f));
    Desc d("Reshape", {"in", "out"});
    // The -1 is worked out from the rest: 32 * 32 * 16 = 16384 values, and 16384 / 16 = 1024.
    d.param(0, 1).param(1, 1).param(2, -1).param(3, 16);
    ASSERT_TRUE(net.run(d));
    const zai::Tensor& o = net.blobs["out"];
    EXPECT_EQ(o.w, 1024u);
    EXPECT_EQ(o.c, 16u);
    EXPECT_EQ(o.fp32, net.blobs["in"].fp32);
    EXPECT_EQ(o.borrowed[zai::kDataFp32], 1);
#if ZAI_BUILD == 1
    // The tag spells out the resolved shape, so 1024 stands where the record had -1.
    EXPECT_EQ(net.layer->tag, "_output_1x1x1024x16");
#else
    EXPECT_EQ(net.layer->tag, "");
#endif
    struct Case {
        const char* name;
        std::vector<int32_t> dims;
        bool ok;
    };
    // Each input is 1x2x3x4, 24 values. A leading 7 is accepted because the batch is taken from
    // the input. Both 0 and -1 ask for an inferred size and only one is allowed. 2 * 3 * 5 = 30
    // does not match 24.
    const Case cases[] = {
        {"dim 0 follows the input", {7, 2, 3, 4}, true},
        {"two inferred", {1, 0, -1, 4}, false},
        {"count differs", {1, 2, 3, 5}, false},
        {"inferred 6 of 24 / 4", {1, 1, -1, 4}, true},
    };
    {
        // An input nothing wrote: refused, not an empty batch of 2x4x3 images.
        Net1 unfed;
        // Naming the blob creates it without shape or storage, which is how an input looks before
        // anything has written to it.
        unfed.blobs["in"].name = "in";
        Desc ud("Reshape", {"in", "out"});
        ud.param(0, 1).param(1, 2).param(2, 4).param(3, 3);
        unfed.layer = createLayer(ud, unfed.blobs, unfed.weights);
        EXPECT_FALSE(unfed.layer->prepare(&unfed.env));
        EXPECT_EQ(unfed.blobs["out"].count, 0u);
    }
    for (const Case& c : cases) {
        Net1 r;
        fill(r.blobs, "in", 1, 2, 3, 4, {});
        Desc rd("Reshape", {"in", "out"});
        for (int i = 0; i < 4; ++i) rd.param(i, c.dims[i]);
        r.layer = createLayer(rd, r.blobs, r.weights);
        EXPECT_EQ(r.layer->prepare(&r.env), c.ok) << c.name;
    }
    // Total 10 and known product 4 infers 2, and refuses the mismatch.
    Net1 ten;
    fill(ten.blobs, "in", 1, 1, 1, 10, {});
    Desc td("Reshape", {"in", "out"});
    td.param(1, 1).param(2, -1).param(3, 4);
    ten.layer = createLayer(td, ten.blobs, ten.weights);
    // 10 / 4 is cut to 2, and 2 * 4 = 8 is not 10, so the inferred size has to be checked against
    // the total again. Reshape is called directly, which shows that the refusal comes from this
    // step.
    EXPECT_FALSE(ten.layer->reshape());
    // Before the input has storage the output keeps its own.
    Net1 empty;
    // Only the shape is set, with no request for data, so the dimensions match while there is no
    // storage to share.
    empty.blobs["in"].setShape(1, 1, 1, 4);
    float* own = empty.blobs["out"].fp32;
    Desc ed("Reshape", {"in", "out"});
    ed.param(1, 1).param(2, 1).param(3, 4);
    empty.layer = createLayer(ed, empty.blobs, empty.weights);
    EXPECT_TRUE(empty.layer->prepare(&empty.env));
    EXPECT_TRUE(empty.layer->forward(&empty.env));
    // Prepare and forward both succeed, yet the output pointer must be the one recorded before the
    // layer existed.
    EXPECT_EQ(empty.blobs["out"].fp32, own);
}
