/*
 * Checks max, average and global average pooling from the kernels up to the layer. Vector kernels
 * must give the same bits as the scalar reference, for which makeGeometry builds the shapes and
 * blockOf and isAvxKernel decide what may run. Kernel choice is then tested without running
 * anything. The layer tests call prepare before forward and cover output shapes, tags, refusals
 * and windows that reach into padding or past the input.
 */
#include <climits>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "ai_ops_test_support.h"
#include "core/run_env.h"
#include "impl_x86/pooling/pool_kernels.h"
#include "operators/pooling.h"

using namespace ai_ops_test;
using zai::simd::PoolKernel;

namespace {

// The initializers are positional, and the order changes midway: kernel, horizontal pads and
// strides put the width first, but the input size puts the height first.
struct Geometry {
    const char* name;
    int32_t kW, kH, pL, pR, pT, pB, sW, sH;
    int32_t inH, inW;
};

zai::PoolGeometry makeGeometry(const Geometry& s, int32_t C) {
    zai::PoolGeometry g;
    g.kernelW = s.kW;
    g.kernelH = s.kH;
    g.padLeft = s.pL;
    g.padRight = s.pR;
    g.padTop = s.pT;
    g.padBottom = s.pB;
    g.strideW = s.sW;
    g.strideH = s.sH;
    g.inH = s.inH;
    g.inW = s.inW;
    g.inC = g.outC = C;
    // Integer division drops a partial last step: height 7 with pads 1 and 1, kernel 3 and stride
    // 2 gives (9 - 3) / 2 + 1 = 4 rows. The formula has no dilation term, so these geometries are
    // undilated.
    g.outH = (s.inH + s.pT + s.pB - s.kH) / s.sH + 1;
    g.outW = (s.inW + s.pL + s.pR - s.kW) / s.sW + 1;
    return g;
}

// An AVX kernel added to the lists below has to be named here too, or the tests would run it on a
// CPU without AVX.
bool isAvxKernel(PoolKernel k) {
    switch (k) {
        case PoolKernel::MaxAvx8:
        case PoolKernel::MaxAvx16:
        case PoolKernel::AvgAvx8:
        case PoolKernel::AvgAvx16:
        case PoolKernel::GlobalAvgAvx8:
        case PoolKernel::GlobalAvgAvx16:
        case PoolKernel::Max3x3s2Avx8:
        case PoolKernel::Max3x3s2Avx16:
            return true;
        default:
            return false;
    }
}

// Gives the number of channels a kernel handles at once, which the tests use to skip channel
// counts it cannot take.
int32_t blockOf(PoolKernel k) {
    switch (k) {
        case PoolKernel::MaxSse4:
        case PoolKernel::AvgSse4:
        case PoolKernel::GlobalAvgSse4:
        case PoolKernel::Max3x3s2Sse4:
            return 4;
        case PoolKernel::MaxAvx16:
        case PoolKernel::AvgAvx16:
        case PoolKernel::GlobalAvgAvx16:
        case PoolKernel::Max3x3s2Avx16:
            return 16;
        // Covers the kernels with 8 in their name, SSE and AVX alike. A new kernel of another
        // width needs its own case.
        default:
            return 8;
    }
}

}  // namespace

// Bit equality is demanded for averages too, so a vector kernel has to add the cells of a window
// in the same order as the scalar one.
TEST(PoolingKernels, EveryVectorKernelEqualsTheScalarKernel) {
    const Geometry geometries[] = {
        {"2x2 s2", 2, 2, 0, 0, 0, 0, 2, 2, 8, 9},
        {"2x2 s2 odd", 2, 2, 0, 0, 0, 0, 2, 2, 5, 5},
        {"3x3 s1 pad1", 3, 3, 1, 1, 1, 1, 1, 1, 4, 4},
        {"3x3 s1 pad1 wide", 3, 3, 1, 1, 1, 1, 1, 1, 5, 13},
        {"3x3 s2 pad1", 3, 3, 1, 1, 1, 1, 2, 2, 6, 8},
        {"3x3 s2 pad1 odd", 3, 3, 1, 1, 1, 1, 2, 2, 7, 9},
        {"3x3 s2 pad1 bottom0", 3, 3, 1, 0, 1, 0, 2, 2, 9, 12},
        {"3x2 s3x1 pad2x0", 3, 2, 2, 2, 0, 1, 3, 1, 6, 11},
        {"1x1", 1, 1, 0, 0, 0, 0, 1, 1, 3, 5},
        {"5x5 s2 pad2", 5, 5, 2, 2, 2, 2, 2, 2, 7, 10},
        // The left border run would be longer than the one-column row.
        {"left pad beyond the row", 6, 1, 5, 0, 0, 0, 1, 1, 3, 1},
        {"left pad beyond a short row", 4, 2, 3, 1, 0, 0, 2, 1, 3, 2},
    };
    const PoolKernel maxKernels[] = {PoolKernel::MaxSse4, PoolKernel::MaxSse8, PoolKernel::MaxAvx8,
                                     PoolKernel::MaxAvx16};
    const PoolKernel avgKernels[] = {PoolKernel::AvgSse4, PoolKernel::AvgSse8, PoolKernel::AvgAvx8,
                                     PoolKernel::AvgAvx16};
    const PoolKernel tileKernels[] = {PoolKernel::Max3x3s2Sse4, PoolKernel::Max3x3s2Sse8, PoolKernel::Max3x3s2Avx8,
                                      PoolKernel::Max3x3s2Avx16};
    for (const Geometry& s : geometries) {
        // 4 and 12 are multiples of 4 but not of 8, so just the 4-wide kernels run on them; 8 adds
        // the 8-wide ones, and 16, 32 and 48 suit all widths.
        for (int32_t C : {4, 8, 12, 16, 32, 48}) {
            const zai::PoolGeometry g = makeGeometry(s, C);
            const std::vector<float> in = randomValues(static_cast<size_t>(s.inH) * s.inW * C, C + s.inW);
            const size_t outCount = static_cast<size_t>(g.outH) * g.outW * C;
            for (bool average : {false, true}) {
                std::vector<float> want(outCount);
                zai::ref::poolScalar(g, in.data(), want.data(), average);
                std::vector<PoolKernel> kernels(average ? std::begin(avgKernels) : std::begin(maxKernels),
                                                average ? std::end(avgKernels) : std::end(maxKernels));
                // The dedicated 3x3 stride-2 kernels need left and top pads of 1 and at least 2 x
                // 4 outputs. The 6 x 8 input just meets this: (6 + 2 - 3) / 2 + 1 = 3 rows and (8
                // + 2 - 3) / 2 + 1 = 4 columns.
                const bool tile = s.kW == 3 && s.kH == 3 && s.sW == 2 && s.sH == 2 && s.pL == 1 && s.pT == 1 &&
                                  g.outH >= 2 && g.outW >= 4;
                // These kernels compute a maximum, so they are added to the max list and not to
                // the average one.
                if (!average && tile) kernels.insert(kernels.end(), std::begin(tileKernels), std::end(tileKernels));
                for (PoolKernel k : kernels) {
                    if (C % blockOf(k) != 0 || (isAvxKernel(k) && !zai::hasAvx())) continue;
                    // The fill value makes an output the kernel forgot to write differ from the
                    // wanted one.
                    std::vector<float> got(outCount, 7.0f);
                    EXPECT_TRUE(zai::simd::runPoolKernel(k, average ? zai::PoolKind::Average : zai::PoolKind::Max, g,
                                                         in.data(), got.data()));
                    for (size_t i = 0; i < outCount; ++i)
                        ASSERT_EQ(bits(got[i]), bits(want[i]))
                            << s.name << " C " << C << " kernel " << static_cast<int>(k) << " i " << i;
                }
            }
        }
    }
}

// Covers channel counts that are not whole blocks. C = 6 leaves two channels after one block of
// four, and C = 20 leaves four after two blocks of eight.
TEST(PoolingKernels, GlobalAverageKernelsShiftTheLastBlock) {
    for (int32_t C : {4, 6, 8, 12, 16, 20, 32, 80, 160}) {
        zai::PoolGeometry g;
        g.inH = 3;
        g.inW = 5;
        g.inC = g.outC = C;
        g.outH = g.outW = 1;
        // The window is set to the full 3 x 5 input, so the ordinary scalar average with one
        // output serves as the reference for the global kernels.
        g.kernelH = 3;
        g.kernelW = 5;
        const std::vector<float> in = randomValues(15 * static_cast<size_t>(C), C);
        std::vector<float> want(C);
        zai::ref::poolScalar(g, in.data(), want.data(), true);
        for (PoolKernel k : {PoolKernel::GlobalAvgSse4, PoolKernel::GlobalAvgSse8, PoolKernel::GlobalAvgAvx8,
                             PoolKernel::GlobalAvgAvx16}) {
            const int32_t b = blockOf(k);
            // These two kernels take whole blocks only, while the others accept any count of at
            // least one block. C = 20 thus runs on GlobalAvgSse4 and GlobalAvgAvx8 but on neither
            // of these.
            const bool wholeBlocks = k == PoolKernel::GlobalAvgAvx16 || k == PoolKernel::GlobalAvgSse8;
            if (C < b || (wholeBlocks && C % b != 0) || (isAvxKernel(k) && !zai::hasAvx())) continue;
            std::vector<float> got(C, 7.0f);
            zai::simd::runPoolKernel(k, zai::PoolKind::GlobalAverage, g, in.data(), got.data());
            for (int32_t c = 0; c < C; ++c) EXPECT_EQ(bits(got[c]), bits(want[c])) << "C " << C << " c " << c;
        }
    }
    // A 2x2 map: (((p00 + p01) + p10) + p11) * 0.25.
    zai::PoolGeometry g;
    g.inH = g.inW = 2;
    g.inC = g.outC = 4;
    g.outH = g.outW = 1;
    // Channel 0 sits at elements 0, 4, 8 and 12, so its four cells are 0.1, 0.7, 0.3 and 1e7.
    // Mixing sizes this far apart makes the sum round visibly.
    const float in[16] = {0.1f, 1, 2, 3, 0.7f, 5, 6, 7, 0.3f, 9, 10, 11, 1e7f, 13, 14, 15};
    float out[4];
    zai::x86::poolGlobalAvgSse4(g, in, out);
    EXPECT_EQ(out[0], (((0.1f + 0.7f) + 0.3f) + 1e7f) * 0.25f);
}

// Only the selection is called, with the AVX flag passed in, so both columns can be checked on any
// CPU.
TEST(PoolingLayer, SelectsKernelsByTierChannelsAndGeometry) {
    struct Case {
        const char* name;
        zai::PoolKind kind;
        Geometry geometry;
        int32_t C;
        PoolKernel avx, sse;
    };
    const Geometry two = {"2x2", 2, 2, 0, 0, 0, 0, 2, 2, 32, 32};
    const Geometry tile = {"3x3s2", 3, 3, 1, 1, 1, 1, 2, 2, 8, 16};
    // Width 5 gives (5 + 2 - 3) / 2 + 1 = 3 output columns, one short of the four the dedicated
    // kernels need, so a general kernel is expected.
    const Geometry smallTile = {"3x3s2 small", 3, 3, 1, 1, 1, 1, 2, 2, 8, 5};
    // The output is large enough here, but a right pad of 2 also rules out the dedicated kernels.
    const Geometry padded = {"3x3s2 pad2", 3, 3, 1, 2, 1, 1, 2, 2, 8, 16};
    // Negative horizontal pads crop the row; the general kernels' row split
    // would write outside it.
    const Geometry cropLeft = {"2x2 s1 left pad -1", 2, 2, -1, 0, 0, 0, 1, 1, 4, 6};
    // The crop leaves 5 usable columns, so the output is (6 - 1 - 2) / 1 + 1 = 4 wide.
    const Geometry cropRight = {"2x2 s1 right pad -1", 2, 2, 0, -1, 0, 0, 1, 1, 4, 6};
    // The widest block that divides the channels wins: 32 takes 16-wide AVX, 24 takes 8-wide, 12
    // falls to 4-wide SSE even with AVX, and 6 is scalar. Global average differs for 20: the
    // 8-wide AVX kernel accepts a leftover, but the 8-wide SSE one does not, so SSE drops to
    // 4-wide.
    const Case cases[] = {
        {"max 6", zai::PoolKind::Max, two, 6, PoolKernel::Scalar, PoolKernel::Scalar},
        {"max 12", zai::PoolKind::Max, two, 12, PoolKernel::MaxSse4, PoolKernel::MaxSse4},
        {"max 24", zai::PoolKind::Max, two, 24, PoolKernel::MaxAvx8, PoolKernel::MaxSse8},
        {"max 32", zai::PoolKind::Max, two, 32, PoolKernel::MaxAvx16, PoolKernel::MaxSse8},
        {"avg 12", zai::PoolKind::Average, two, 12, PoolKernel::AvgSse4, PoolKernel::AvgSse4},
        {"avg 16", zai::PoolKind::Average, two, 16, PoolKernel::AvgAvx16, PoolKernel::AvgSse8},
        {"global 80", zai::PoolKind::GlobalAverage, two, 80, PoolKernel::GlobalAvgAvx16, PoolKernel::GlobalAvgSse8},
        {"global 20", zai::PoolKind::GlobalAverage, two, 20, PoolKernel::GlobalAvgAvx8, PoolKernel::GlobalAvgSse4},
        {"global 3", zai::PoolKind::GlobalAverage, two, 3, PoolKernel::Scalar, PoolKernel::Scalar},
        {"tile 16", zai::PoolKind::Max, tile, 16, PoolKernel::Max3x3s2Avx16, PoolKernel::Max3x3s2Sse8},
        {"tile 12", zai::PoolKind::Max, tile, 12, PoolKernel::Max3x3s2Sse4, PoolKernel::Max3x3s2Sse4},
        {"tile 6", zai::PoolKind::Max, tile, 6, PoolKernel::Scalar, PoolKernel::Scalar},
        {"tile smaller than 2x4", zai::PoolKind::Max, smallTile, 16, PoolKernel::MaxAvx16, PoolKernel::MaxSse8},
        {"tile right pad 2", zai::PoolKind::Max, padded, 8, PoolKernel::MaxAvx8, PoolKernel::MaxSse8},
        {"max left pad -1", zai::PoolKind::Max, cropLeft, 16, PoolKernel::Scalar, PoolKernel::Scalar},
        {"avg right pad -1", zai::PoolKind::Average, cropRight, 16, PoolKernel::Scalar, PoolKernel::Scalar},
    };
    for (const Case& c : cases) {
        const zai::PoolGeometry g = makeGeometry(c.geometry, c.C);
        EXPECT_EQ(zai::simd::selectPoolKernel(c.kind, g, true), c.avx) << c.name;
        EXPECT_EQ(zai::simd::selectPoolKernel(c.kind, g, false), c.sse) << c.name;
    }
}

namespace {

struct PoolNet {
    zai::TensorMap blobs, weights;
    zai::Layer* layer = nullptr;
    PoolNet(const char* type, std::initializer_list<int32_t> params, uint32_t h, uint32_t w, uint32_t c,
            const std::vector<float>& x) {
        fill(blobs, "in", 1, h, w, c, x);
        Desc d(type, {"in", "out"});
        int i = 0;
        for (int32_t p : params) d.param(i++, p);
        layer = createLayer(d, blobs, weights);
    }
    ~PoolNet() { delete layer; }
};

}  // namespace

// Parameters 0 and 1 are the kernel width and height, 2 to 5 the pads, 6 and 7 the strides and 8
// and 9 the dilations. The tag lists kernel, stride, channels, output height, output width and
// channels again; a 1x1 window with stride 1 has no stride part.
TEST(PoolingLayer, ShapesTagsAndRefusals) {
    struct Case {
        const char* name;
        const char* type;
        std::vector<int32_t> params;
        uint32_t h, w, c;
        bool ok;
        uint32_t outH, outW;
        const char* tag;
    };
    // Division truncates toward zero, which decides the windows past the input. With kernel 3 and
    // stride 2, height 2 gives -1 / 2 + 1 = 1 row and height 1 gives -2 / 2 + 1 = 0. Dilation 2
    // stretches a kernel of 2 over 3 cells, so 5 cells give 3 outputs.
    const Case cases[] = {
        {"2x2 s2 64", "MaxPool", {2, 2, 0, 0, 0, 0, 2, 2}, 16, 16, 64, true, 8, 8, "2x2_s2x2_64x8x8x64"},
        {"odd width", "MaxPool", {2, 2, 0, 0, 0, 0, 2, 2}, 4, 5, 4, true, 2, 2, "2x2_s2x2_4x2x2x4"},
        {"1x1", "MaxPool", {1, 1, 0, 0, 0, 0, 1, 1}, 3, 3, 4, true, 3, 3, "1x1_4x3x3x4"},
        {"dilation 0 and -1 become 1",
         "MaxPool",
         {2, 2, 0, 0, 0, 0, 1, 1, 0, -1},
         3,
         3,
         4,
         true,
         2,
         2,
         "2x2_s1x1_4x2x2x4"},
        {"dilation 2", "MaxPool", {2, 2, 0, 0, 0, 0, 1, 1, 2, 2}, 5, 5, 4, true, 3, 3, "2x2_s1x1_4x3x3x4"},
        {"stride 0", "MaxPool", {2, 2, 0, 0, 0, 0, 0, 2}, 4, 4, 4, false, 0, 0, ""},
        // A window that sticks out by less than a stride still gives one output;
        // by exactly one stride none; by more it is refused.
        {"window past the input by less than a stride",
         "MaxPool",
         {3, 3, 0, 0, 0, 0, 2, 2},
         2,
         4,
         4,
         true,
         1,
         1,
         "3x3_s2x2_4x1x1x4"},
        {"window past the input by one stride",
         "MaxPool",
         {3, 3, 0, 0, 0, 0, 2, 2},
         1,
         4,
         4,
         true,
         0,
         1,
         "3x3_s2x2_4x0x1x4"},
        {"window past the input by more than a stride", "MaxPool", {3, 4, 0, 0, 0, 0, 2, 2}, 1, 4, 4, false, 0, 0, ""},
        {"average window in padding", "AveragePool", {2, 2, 3, 0, 0, 0, 1, 1}, 2, 2, 4, false, 0, 0, ""},
        // Each accepted before with a wrapped 32-bit extent or element count.
        {"dilation past 32 bits", "MaxPool", {2, 2, 0, 0, 0, 0, 1, 1, INT32_MAX, 1}, 4, 4, 4, false, 0, 0, ""},
        {"pads past 32 bits", "MaxPool", {1, 1, 1 << 30, 0, 1 << 30, 0, 1, 1}, 4, 4, 4, false, 0, 0, ""},
        {"one-tap dilation past 32 bits", "MaxPool", {1, 1, 0, 4, 0, 0, 1, 1, 0, INT32_MAX}, 4, 4, 4, false, 0, 0, ""},
        {"stride past 32 bits", "MaxPool", {1, 1, 0, 4, 0, 0, INT32_MAX, 1}, 4, 4, 4, false, 0, 0, ""},
        {"output count past 32 bits", "MaxPool", {1, 1, 1 << 28, 0, 1 << 28, 0, 1, 1}, 4, 4, 4, false, 0, 0, ""},
        {"lower-case type is max", "averagepool", {2, 2, 0, 0, 0, 0, 2, 2}, 4, 4, 4, true, 2, 2, "2x2_s2x2_4x2x2x4"},
    };
    zai::x86::RunEnv env;
    for (const Case& c : cases) {
        zai::TensorMap blobs, weights;
        // No values are passed because prepare is judged on shapes alone; forward is never called
        // in this test.
        fill(blobs, "in", 1, c.h, c.w, c.c, {});
        // Built directly: the first build registers max pooling only.
        Desc d(c.type, {"in", "out"});
        // Parameters beyond the end of the list stay unset, so cases with eight entries also cover
        // the default dilation.
        for (size_t i = 0; i < c.params.size(); ++i) d.param(static_cast<int>(i), c.params[i]);
        zai::simd::Pooling layer(d.get(), &blobs, &weights);
        EXPECT_EQ(layer.prepare(&env), c.ok) << c.name;
        // A refused layer promises no output shape or tag, so there is nothing more to compare.
        if (!c.ok) continue;
        EXPECT_EQ(blobs["out"].h, c.outH) << c.name;
        EXPECT_EQ(blobs["out"].w, c.outW) << c.name;
        EXPECT_EQ(layer.tag, c.tag) << c.name;
    }
    // Global average: the window becomes the whole input, the tag reports it.
    zai::TensorMap blobs, weights;
    fill(blobs, "in", 1, 7, 7, 80, {});
    // No window parameters are given; the layer has to take them from the input.
    zai::simd::Pooling global(Desc("GlobalAveragePool", {"in", "out"}).get(), &blobs, &weights);
    ASSERT_TRUE(global.prepare(&env));
    EXPECT_EQ(global.tag, "7x7_s1x1_80x1x1x80");
    // The input shrinks after prepare. reshape has to work out the window again, since keeping the
    // earlier 7 x 7 would no longer match the 1 x 1 input.
    fill(blobs, "in", 1, 1, 1, 80, {});
    ASSERT_TRUE(global.reshape());
    EXPECT_EQ(global.tag, "1x1_80x1x1x80");
    // Batches above 1 are refused: the kernels compute image 0 only.
    fill(blobs, "in", 2, 4, 4, 8, {});
    EXPECT_FALSE(global.reshape());
}

TEST(PoolingLayer, ForwardOnEveryTierMatchesTheDefinition) {
    forEachTier([](const char* tier) {
        // 3x3 stride-1 average with pads 1: corners average 4 cells, edges 6, inner 9.
        std::vector<float> x(16 * 4);
        // The values are whole numbers from -2 to 4, so their sums are exact in float whatever the
        // order of addition.
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 7) - 2.0f;
        zai::TensorMap blobs, weights;
        fill(blobs, "in", 1, 4, 4, 4, x);
        zai::simd::Pooling avg(Desc("AveragePool", {"in", "out"}).get(), &blobs, &weights);
        // The record carries no parameters, so the window is written to the layer's fields, which
        // must happen before prepare works out the output shape.
        avg.kernelW = avg.kernelH = 3;
        avg.padLeft = avg.padRight = avg.padTop = avg.padBottom = 1;
        avg.strideW = avg.strideH = 1;
        zai::x86::RunEnv env;
        ASSERT_TRUE(avg.prepare(&env));
        ASSERT_TRUE(avg.forward(&env));
        auto at = [&](int y, int xx, int c) { return x[(y * 4 + xx) * 4 + c]; };
        float sum = 0.0f;
        // The window of output (0, 0) starts one cell outside the input, leaving rows 0 and 1 of
        // columns 0 and 1. The element checked is channel 1 of that corner.
        for (int y = 0; y < 2; ++y)
            for (int xx = 0; xx < 2; ++xx) sum += at(y, xx, 1);
        // The mean is the sum times the reciprocal of the count, not a division; for counts such
        // as 6 the two can differ in the last bit.
        EXPECT_EQ(blobs["out"].fp32[1], sum * (1.0f / 4.0f)) << tier;
        sum = 0.0f;
        // Output (0, 1) lies on the top edge, so its window keeps 2 rows and all 3 columns. Its
        // channel 2 is element 4 + 2 because each pixel has 4 channels.
        for (int y = 0; y < 2; ++y)
            for (int xx = 0; xx < 3; ++xx) sum += at(y, xx, 2);
        EXPECT_EQ(blobs["out"].fp32[4 + 2], sum * (1.0f / 6.0f)) << tier;

        // Max never takes a padding value.
        zai::TensorMap b2, w2;
        // All inputs are negative, so a padding cell read as zero would win the maximum and show
        // up at the border.
        fill(b2, "in", 1, 4, 4, 8, std::vector<float>(128, -5.0f));
        zai::simd::Pooling mx(Desc("MaxPool", {"in", "out"}).get(), &b2, &w2);
        mx.kernelW = mx.kernelH = 3;
        mx.padLeft = mx.padRight = mx.padTop = mx.padBottom = 1;
        mx.strideW = mx.strideH = 1;
        ASSERT_TRUE(mx.prepare(&env));
        ASSERT_TRUE(mx.forward(&env));
        for (float v : values(b2["out"])) EXPECT_EQ(v, -5.0f) << tier;

        // Windows wholly in wide pads: every kernel's tap ranges stay
        // empty instead of multiplying two negative widths.
        zai::TensorMap b4, w4;
        fill(b4, "in", 1, 5, 4, 8, std::vector<float>(160, 1.0f));
        Desc farDesc("MaxPool", {"in", "out"});
        // With left pad 65536, stride 4 and a kernel one cell wide, output column x reads input
        // column 4 * x - 65536. Columns up to 16383 therefore see padding alone, and 16384 is the
        // first to reach the input.
        farDesc.param(0, 1).param(1, 3).param(2, 1 << 16).param(3, 4).param(4, 1 << 16).param(5, 1 << 16);
        farDesc.param(6, 4).param(7, 1 << 16);
        zai::simd::Pooling far(farDesc.get(), &b4, &w4);
        ASSERT_TRUE(far.prepare(&env));
        const zai::PoolGeometry g4 = far.geometry();
        std::vector<float> got4(static_cast<size_t>(g4.outH) * g4.outW * g4.outC);
        // Both the scalar reference and the layer have to finish and report success. The values
        // are not compared, as a window without cells has no defined maximum here.
        EXPECT_TRUE(zai::ref::poolScalar(g4, values(b4["in"]).data(), got4.data(), false));
        EXPECT_TRUE(far.forward(&env)) << tier;

        // A negative left pad crops the first column: the definition, not a
        // row split that writes before each row.
        zai::TensorMap b3, w3;
        const std::vector<float> x3 = randomValues(4 * 6 * 16, 3);
        fill(b3, "in", 1, 4, 6, 16, x3);
        Desc cropDesc("MaxPool", {"in", "out"});
        // Parameter 2 is the left pad. At -1, output column 0 covers input columns 1 and 2, and
        // the 6 columns give (6 - 1 - 2) / 1 + 1 = 4 outputs.
        cropDesc.param(0, 2).param(1, 2).param(2, -1).param(6, 1).param(7, 1);
        zai::simd::Pooling crop(cropDesc.get(), &b3, &w3);
        ASSERT_TRUE(crop.prepare(&env));
        ASSERT_TRUE(crop.forward(&env));
        // The geometry is read after prepare, so the reference uses the very sizes the layer
        // settled on.
        const zai::PoolGeometry g3 = crop.geometry();
        std::vector<float> want3(static_cast<size_t>(g3.outH) * g3.outW * 16);
        zai::ref::poolScalar(g3, x3.data(), want3.data(), false);
        EXPECT_EQ(values(b3["out"]), want3) << tier;

        // A 3x3 stride-2 window over 2 x 3 cells gives one output per channel:
        // the maximum and the mean of all six cells. A window past the input
        // gives at most one output column, which the border runs clip.
        const std::vector<float> x5 = randomValues(2 * 3 * 16, 5);
        for (const char* type : {"MaxPool", "AveragePool"}) {
            zai::TensorMap b5, w5;
            fill(b5, "in", 1, 2, 3, 16, x5);
            Desc overDesc(type, {"in", "out"});
            // No pads are set, so the 2 rows give (2 - 3) / 2 + 1 = 1 and the 3 columns (3 - 3) /
            // 2 + 1 = 1.
            overDesc.param(0, 3).param(1, 3).param(6, 2).param(7, 2);
            zai::simd::Pooling over(overDesc.get(), &b5, &w5);
            ASSERT_TRUE(over.prepare(&env)) << type;
            ASSERT_EQ(b5["out"].h, 1u);
            ASSERT_EQ(b5["out"].w, 1u);
            ASSERT_TRUE(over.forward(&env));
            // The string_view compares the text; comparing the two char pointers would test
            // addresses instead.
            const bool average = std::string_view(type) == "AveragePool";
            for (int c = 0; c < 16; ++c) {
                // The start value for the maximum is the lowest finite float, so it cannot beat
                // any of the random inputs.
                float want = average ? 0.0f : -3.4028235e38f;
                // The cells are added row by row, and the exact comparison below holds the kernels
                // to the same order.
                for (int i = 0; i < 6; ++i) want = average ? want + x5[i * 16 + c] : std::max(want, x5[i * 16 + c]);
                // The divisor is 6 and not 9, because the window's third row lies outside the
                // input and does not count.
                if (average) want *= 1.0f / 6.0f;
                EXPECT_EQ(b5["out"].fp32[c], want) << tier << " " << type << " channel " << c;
            }
        }

        // 16-bit mode has no pooling path.
        env.fp16Mode = 1;
        // mx has already been prepared and run with this env, so the changed mode is the one
        // reason left to refuse. The env is local to the tier's pass, so the next tier starts with
        // a fresh one.
        EXPECT_FALSE(mx.forward(&env));
    });
}
