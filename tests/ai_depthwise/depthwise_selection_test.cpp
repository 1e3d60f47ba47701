// The depthwise kernel choice as a table: both selection tables and the
// register-tiled dispatcher's decision.

#include <gtest/gtest.h>

#include <string>

#include "impl_x86/depthwise/depthwise_selection.h"
#include "impl_x86/x86_depthwise_conv_64_asm/x86_depthwise_conv_64_asm.h"

namespace {

namespace x86 = ZAI_NS::x86;
using x86::DepthwiseShape;

// Kernel, stride and dilation are square: each argument fills both the H and the W field. The
// defaults padLeft 1 and outW 32 serve rows that test something else; only the tile table varies
// these two.
DepthwiseShape shape(int32_t inC, int32_t outC, int32_t group, int32_t k, int32_t stride, int32_t dilation = 1,
                     int32_t padLeft = 1, int32_t outW = 32) {
  DepthwiseShape s;
  s.inC = inC;
  s.outC = outC;
  s.group = group;
  s.kernelH = s.kernelW = k;
  s.strideH = s.strideW = stride;
  s.dilationH = s.dilationW = dilation;
  s.padLeft = padLeft;
  s.outW = outW;
  return s;
}

// One channel per group: dw(24, 3, 1) becomes shape(24, 24, 24, 3, 1), so the input, output and
// group counts agree.
DepthwiseShape dw(int32_t c, int32_t k, int32_t stride) { return shape(c, c, c, k, stride); }

struct SelectionCase {
  const char* name;
  // Grouped rows are read per group. shape(64, 64, 4, ...) has 64 / 4 = 16 outputs per group and
  // gets an Oc16 kernel, while shape(16, 12, 2, ...) has 6 outputs but 8 inputs per group and gets
  // an Ic8 one.
  DepthwiseShape s;
  // Name expected when the selector's flag is true. An Sse or Ref name in this column means that
  // the flag alone does not bring an AVX2 kernel.
  const char* avx2;
  const char* sse;
};

// The depthwise rows differ in how they treat leftover channels. At 3x3 stride 1, 9 and 20
// channels still get a C8 kernel and 3 to 7 a C4 one, though none is a multiple. The General
// kernels appear just for exact multiples: 20 falls to C4 and 6 to the reference. In the SSE
// column a multiple of 12 (24, 36, 48) wins over C8, and 36 keeps C12 even with AVX2, since it is
// no multiple of 8.
const SelectionCase kSelection[] = {
    {"dw3x3s1_c24", dw(24, 3, 1), "depthwiseKernel3x3s1C8Avx2", "depthwiseKernel3x3s1C12Sse"},
    {"dw3x3s1_c32", dw(32, 3, 1), "depthwiseKernel3x3s1C16Avx2", "depthwiseKernel3x3s1C8Sse"},
    {"dw3x3s1_c48", dw(48, 3, 1), "depthwiseKernel3x3s1C16Avx2", "depthwiseKernel3x3s1C12Sse"},
    {"dw3x3s1_c9", dw(9, 3, 1), "depthwiseKernel3x3s1C8Sse", "depthwiseKernel3x3s1C8Sse"},
    {"dw3x3s1_c20", dw(20, 3, 1), "depthwiseKernel3x3s1C8Sse", "depthwiseKernel3x3s1C8Sse"},
    {"dw3x3s1_c4", dw(4, 3, 1), "depthwiseKernel3x3s1C4Sse", "depthwiseKernel3x3s1C4Sse"},
    {"dw3x3s1_c2", dw(2, 3, 1), "depthwiseKernelRef", "depthwiseKernelRef"},
    {"dw3x3s1_c1", dw(1, 3, 1), "depthwiseKernelRef", "depthwiseKernelRef"},
    {"dw3x3s1_c3", dw(3, 3, 1), "depthwiseKernel3x3s1C4Sse", "depthwiseKernel3x3s1C4Sse"},
    {"dw3x3s1_c5", dw(5, 3, 1), "depthwiseKernel3x3s1C4Sse", "depthwiseKernel3x3s1C4Sse"},
    {"dw3x3s1_c6", dw(6, 3, 1), "depthwiseKernel3x3s1C4Sse", "depthwiseKernel3x3s1C4Sse"},
    {"dw3x3s1_c7", dw(7, 3, 1), "depthwiseKernel3x3s1C4Sse", "depthwiseKernel3x3s1C4Sse"},
    {"dw3x3s2_c8", dw(8, 3, 2), "depthwiseKernelGeneralC8Avx2", "depthwiseKernelGeneralC8Sse"},
    {"dw3x3s2_c16", dw(16, 3, 2), "depthwiseKernelGeneralC16Avx2", "depthwiseKernelGeneralC8Sse"},
    {"dw3x3s2_c24", dw(24, 3, 2), "depthwiseKernelGeneralC8Avx2", "depthwiseKernelGeneralC12Sse"},
    {"dw3x3s2_c40", dw(40, 3, 2), "depthwiseKernelGeneralC8Avx2", "depthwiseKernelGeneralC8Sse"},
    {"dw3x3s2_c36", dw(36, 3, 2), "depthwiseKernelGeneralC12Sse", "depthwiseKernelGeneralC12Sse"},
    {"dw3x3s2_c20", dw(20, 3, 2), "depthwiseKernelGeneralC4Sse", "depthwiseKernelGeneralC4Sse"},
    {"dw3x3s2_c6", dw(6, 3, 2), "depthwiseKernelRef", "depthwiseKernelRef"},
    {"dw5x5s1_c32", dw(32, 5, 1), "depthwiseKernelGeneralC16Avx2", "depthwiseKernelGeneralC8Sse"},
    {"dw3x3s1_d2", shape(16, 16, 16, 3, 1, 2), "depthwiseKernelDilated", "depthwiseKernelDilated"},
    {"grouped_64_g4", shape(64, 64, 4, 3, 1), "groupConvKernelOc16Avx2", "groupConvKernelOc8Sse"},
    {"grouped_oc32_g4", shape(32, 32, 4, 3, 1), "groupConvKernelOc8Avx2", "groupConvKernelOc8Sse"},
    {"grouped_oc12_g3", shape(12, 12, 3, 3, 1), "groupConvKernelOc4Sse", "groupConvKernelOc4Sse"},
    {"grouped_ocpg6_icpg8", shape(16, 12, 2, 3, 1), "groupConvKernelIc8Avx2", "groupConvKernelIc4Sse"},
    {"grouped_ocpg6_icpg4", shape(8, 12, 2, 3, 1), "groupConvKernelIc4Sse", "groupConvKernelIc4Sse"},
    {"grouped_ocpg6_icpg6", shape(12, 12, 2, 3, 1), "groupConvKernelRef", "groupConvKernelRef"},
    {"grouped_ocpg3", shape(8, 6, 2, 3, 1), "groupConvKernelRef", "groupConvKernelRef"},
    {"grouped_one_group", shape(8, 16, 1, 3, 1), "groupConvKernelOc16Avx2", "groupConvKernelOc8Sse"},
    // Dilated grouped layers go to the grouped reference, which honours dilation.
    {"grouped_d2", shape(16, 32, 2, 3, 1, 2), "groupConvKernelRef", "groupConvKernelRef"},
    // As many groups as outputs but two inputs per group is a grouped layer.
    {"group_eq_oc_icpg2", shape(32, 16, 16, 3, 1), "groupConvKernelRef", "groupConvKernelRef"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SelectionCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class DepthwiseSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DepthwiseSelectionTest, PicksTheTableKernel) {
  const SelectionCase& c = GetParam();
  // Both columns are checked for each row, and the comparison is by text, not by pointer.
  EXPECT_STREQ(c.avx2, x86::depthwiseKernelName(x86::selectDepthwiseKernelId(c.s, true)));
  EXPECT_STREQ(c.sse, x86::depthwiseKernelName(x86::selectDepthwiseKernelId(c.s, false)));
}

// The row name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DepthwiseSelectionTest, ::testing::ValuesIn(kSelection),
                         [](const auto& row) { return std::string(row.param.name); });

struct TileCase {
  const char* name;
  DepthwiseShape s;
  bool avxFma;
  x86::X86DepthwiseTile expected;
};

using T = x86::X86DepthwiseTile;
// Width decides between the tiles: at 32 channels and stride 1, outW 56 gives Tile5 and 55 gives
// Tile4, while stride 2 stays at Tile4 even at 200. Each None row changes one property of the
// 32-channel, 3x3, stride-1 case, so a failure points at the condition that moved.
const TileCase kTiles[] = {
    {"c32_s1_w56", shape(32, 32, 32, 3, 1, 1, 1, 56), true, T::Tile5},
    {"c32_s1_w55", shape(32, 32, 32, 3, 1, 1, 1, 55), true, T::Tile4},
    {"c32_s2_w200", shape(32, 32, 32, 3, 2, 1, 1, 200), true, T::Tile4},
    {"c16_s1_w8", shape(16, 16, 16, 3, 1, 1, 1, 8), true, T::Tile4},
    {"no_avx_fma", shape(32, 32, 32, 3, 1, 1, 1, 56), false, T::None},
    {"c24", shape(24, 24, 24, 3, 1), true, T::None},
    {"padLeft0", shape(32, 32, 32, 3, 1, 1, 0), true, T::None},
    {"padLeft2", shape(32, 32, 32, 3, 1, 1, 2), true, T::None},
    {"k5x5", shape(32, 32, 32, 5, 1), true, T::None},
    {"stride3", shape(32, 32, 32, 3, 3), true, T::None},
    {"dilation2", shape(32, 32, 32, 3, 1, 2), true, T::None},
    {"inC_differs", shape(64, 32, 32, 3, 1), true, T::None},
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

class RegisterTiledSelectionTest : public ::testing::TestWithParam<TileCase> {};

TEST_P(RegisterTiledSelectionTest, DecidesAsTheTable) {
  const TileCase& c = GetParam();
  // Comparing as integers makes a failure print the two tiles as plain numbers.
  EXPECT_EQ(static_cast<int>(c.expected), static_cast<int>(x86::chooseX86DepthwiseKernel(c.s, c.avxFma)));
}

INSTANTIATE_TEST_SUITE_P(Table, RegisterTiledSelectionTest, ::testing::ValuesIn(kTiles),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
