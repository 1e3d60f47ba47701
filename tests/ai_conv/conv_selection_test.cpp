// Every rule of the SSE and AVX2+FMA selections and the register-tiled
// decision table, as pure functions of the shape, then the same choice made
// by the layer's forward on both CPU paths through the feature override.

#include <gtest/gtest.h>

#include <cmath>

#include "conv_fixture.h"
#include "core/cpu_info.h"
#include "impl_x86/conv/conv_selection.h"

namespace convtest {
namespace {

using K = x86::ConvKernelId;

// Fills the shape the selection functions read, including the output extents that the layer would
// otherwise work out. For a 16-wide input, pads of 1, kernel 3 and stride 2, outW is (16 + 2 - 2 -
// 1) / 2 + 1 = 8. Nothing is checked here, so strides must be positive and the padded input must
// cover the dilated kernel. The input type flags keep their defaults.
x86::ConvShape shapeOf(const Geometry& g) {
  x86::ConvShape s;
  s.inH = g.inH;
  s.inW = g.inW;
  s.inC = g.inC;
  s.outC = g.outC;
  s.kernelW = g.kW;
  s.kernelH = g.kH;
  s.padLeft = g.pL;
  s.padRight = g.pR;
  s.padTop = g.pT;
  s.padBottom = g.pB;
  s.strideW = g.sW;
  s.strideH = g.sH;
  s.dilationW = g.dW;
  s.dilationH = g.dH;
  s.outH = (g.inH + g.pT + g.pB - g.dH * (g.kH - 1) - 1) / g.sH + 1;
  s.outW = (g.inW + g.pL + g.pR - g.dW * (g.kW - 1) - 1) / g.sW + 1;
  return s;
}

// Builds the symmetric case: square kernel, equal pads on four sides, and the same stride and
// dilation in both directions. Uneven geometries start from this and go through with().
Geometry conv(int inH, int inW, int inC, int outC, int k, int pad, int stride, int dil = 1) {
  Geometry g;
  g.inH = inH, g.inW = inW, g.inC = inC, g.outC = outC;
  g.kH = g.kW = k;
  g.pL = g.pR = g.pT = g.pB = pad;
  g.sW = g.sH = stride;
  g.dW = g.dH = dil;
  return g;
}

// Works on its own copy, so the geometry passed in is unchanged and the result can be used
// directly in a table initializer. The edit is a plain function pointer, so a lambda given here
// cannot capture anything.
Geometry with(Geometry g, void (*edit)(Geometry&)) {
  edit(g);
  return g;
}

// One geometry with the answer of each selection stage. The kernel the layer ends up with is not
// stored, because it follows from the fields: tiled unless that is kNone, and otherwise the SIMD
// choice for the processor.
struct SelectionCase {
  const char* name;
  Geometry g;
  K sse;    // SIMD forward on an SSE-only processor
  K avx2;   // SIMD forward with AVX2+FMA
  K tiled;  // register-tiled table with AVX+FMA (kNone: declined)
};

// Many neighbouring rows differ in one value, to hold a threshold in place. s1_oc3_ic4_w64 and
// s1_oc3_ic4_w60 differ only in width, and the tiled choice moves from the In4Oc3 kernel to the
// Oc4 one. s1_oc48 and s1_oc40 differ only in output count, which moves AVX2 from Oc16 to Oc8 and
// tiled from Oc24 to Oc4. When a rule changes, check the rows on both sides of its limit. The row
// name is what a failing test prints.
const SelectionCase kCases[] = {
    // Dilated layers.
    {"dilated_oc16", conv(9, 9, 8, 16, 3, 2, 1, 2), K::kConvKernelDilatedOc8Sse, K::kConvKernelDilatedOc16Avx2,
     K::kX86ConvKernel3x3s1GeneralOc16},
    {"dilated_1x1_oc16", conv(6, 6, 8, 16, 1, 0, 1, 2), K::kConvKernelDilatedOc8Sse, K::kConvKernelDilatedOc16Avx2,
     K::kNone},
    {"dilated_oc8", conv(9, 9, 4, 8, 3, 2, 2, 2), K::kConvKernelDilatedOc8Sse, K::kConvKernelDilatedOc8Avx2, K::kNone},
    {"dilated_oc12", conv(9, 9, 4, 12, 3, 2, 2, 2), K::kConvKernelDilatedOc4Sse, K::kConvKernelDilatedOc4Sse, K::kNone},
    {"dilated_oc3", conv(9, 9, 4, 3, 3, 2, 2, 2), K::kConvKernelRef, K::kConvKernelRef, K::kX86ConvKernel3x3s2d2Oc4},
    {"dilated_oc1_ic2", conv(9, 9, 2, 1, 3, 2, 1, 2), K::kConvKernelRef, K::kConvKernelRef, K::kNone},
    // 3x3 stride 1 pads 1.
    {"s1_oc4", conv(8, 8, 5, 4, 3, 1, 1), K::kConvKernel3x3s1Oc4Sse, K::kConvKernel3x3s1Oc4Sse,
     K::kX86ConvKernel3x3s1Oc4},
    {"s1_oc2", conv(8, 3, 5, 2, 3, 1, 1), K::kConvKernel3x3s1Oc4Sse, K::kConvKernel3x3s1Oc4Sse, K::kNone},
    {"s1_oc6", conv(8, 8, 5, 6, 3, 1, 1), K::kConvKernel3x3s1Oc8Sse, K::kConvKernel3x3s1Oc8Sse,
     K::kX86ConvKernel3x3s1Oc4},
    {"s1_oc10", conv(8, 8, 5, 10, 3, 1, 1), K::kConvKernel3x3s1Oc8Sse, K::kConvKernel3x3s1Oc8Avx2,
     K::kX86ConvKernel3x3s1Oc16},
    {"s1_oc48", conv(8, 8, 5, 48, 3, 1, 1), K::kConvKernel3x3s1Oc8Sse, K::kConvKernel3x3s1Oc16Avx2,
     K::kX86ConvKernel3x3s1Oc24},
    {"s1_oc160_w6", conv(6, 6, 5, 160, 3, 1, 1), K::kConvKernel3x3s1Oc8Sse, K::kConvKernel3x3s1Oc16Avx2,
     K::kX86ConvKernel3x3s1Oc16},
    {"s1_oc40", conv(8, 8, 5, 40, 3, 1, 1), K::kConvKernel3x3s1Oc8Sse, K::kConvKernel3x3s1Oc8Avx2,
     K::kX86ConvKernel3x3s1Oc4},
    {"s1_oc1_ic3", conv(8, 8, 3, 1, 3, 1, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Sse, K::kNone},
    {"s1_oc1_ic3_w100", conv(4, 100, 3, 1, 3, 1, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Sse,
     K::kX86ConvKernel3x3s1In3Oc1},
    {"s1_oc1_ic4_w100", conv(4, 100, 4, 1, 3, 1, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Sse, K::kNone},
    {"s1_oc3_ic4_w64", conv(4, 64, 4, 3, 3, 1, 1), K::kConvKernel3x3s1Oc4Sse, K::kConvKernel3x3s1Oc4Sse,
     K::kX86ConvKernel3x3s1In4Oc3},
    {"s1_oc3_ic4_w60", conv(4, 60, 4, 3, 3, 1, 1), K::kConvKernel3x3s1Oc4Sse, K::kConvKernel3x3s1Oc4Sse,
     K::kX86ConvKernel3x3s1Oc4},
    {"s1_oc16_pad2_dil2", conv(10, 10, 4, 16, 3, 2, 1, 2), K::kConvKernelDilatedOc8Sse, K::kConvKernelDilatedOc16Avx2,
     K::kX86ConvKernel3x3s1GeneralOc16},
    {"s1_oc24_pad0", conv(8, 8, 4, 24, 3, 0, 1), K::kConvKernelGeneralOc8Sse, K::kConvKernelGeneralOc8Avx2, K::kNone},
    // The 3x3 stride-2 first-layer kernels.
    {"first_in3_oc8", conv(16, 16, 3, 8, 3, 1, 2), K::kConvKernel3x3s2In3Oc8Sse, K::kConvKernel3x3s2In3Oc8Avx2,
     K::kNone},
    {"first_in3_oc32", conv(16, 16, 3, 32, 3, 1, 2), K::kConvKernel3x3s2In3Oc8Sse, K::kConvKernel3x3s2In3Oc8Avx2,
     K::kX86ConvKernelFirstLayerOc16},
    {"first_in3_oc36", conv(16, 16, 3, 36, 3, 1, 2), K::kConvKernel3x3s2In3Oc12Sse, K::kConvKernel3x3s2In3Oc12Sse,
     K::kX86ConvKernelFirstLayerOc16},
    {"first_in3_oc6", conv(16, 16, 3, 6, 3, 1, 2), K::kConvKernel3x3s2In3Oc8Sse, K::kConvKernel3x3s2In3Oc8Sse,
     K::kNone},
    {"first_in3_oc5", conv(16, 16, 3, 5, 3, 1, 2), K::kConvKernel3x3s2In3Oc4Sse, K::kConvKernel3x3s2In3Oc4Sse,
     K::kNone},
    {"first_in3_oc1", conv(16, 16, 3, 1, 3, 1, 2), K::kConvKernel3x3s2In3Oc4Sse, K::kConvKernel3x3s2In3Oc4Sse,
     K::kNone},
    {"first_in1_oc8", conv(16, 16, 1, 8, 3, 1, 2), K::kConvKernel3x3s2In1Oc4Sse, K::kConvKernel3x3s2In1Oc8Avx2,
     K::kNone},
    {"first_in1_oc6", conv(16, 16, 1, 6, 3, 1, 2), K::kConvKernel3x3s2In1Oc4Sse, K::kConvKernel3x3s2In1Oc4Sse,
     K::kNone},
    {"first_in3_padtop0", with(conv(16, 16, 3, 8, 3, 1, 2), [](Geometry& g) { g.pT = 0; }),
     K::kConvKernel3x3s2In3Oc8Sse, K::kConvKernel3x3s2In3Oc8Avx2, K::kNone},
    {"s2_in32_oc36", conv(16, 16, 32, 36, 3, 1, 2), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc8Avx2,
     K::kNone},
    {"s2_in8_oc32", conv(48, 48, 8, 32, 3, 1, 2), K::kConvKernelGeneralOc8Sse, K::kConvKernelGeneralOc16Avx2,
     K::kX86ConvKernel3x3s2Oc16},
    {"s2_oc2", conv(16, 16, 8, 2, 3, 1, 2), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc4Sse,
     K::kX86ConvKernel3x3GeneralOc4},
    {"s2_oc5", conv(16, 16, 8, 5, 3, 1, 2), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc4Sse, K::kNone},
    {"s2_narrow", conv(16, 6, 8, 16, 3, 1, 2), K::kConvKernelGeneralOc8Sse, K::kConvKernelGeneralOc16Avx2, K::kNone},
    // One output channel.
    {"oc1_1x3", with(conv(8, 12, 1, 1, 3, 0, 1), [](Geometry& g) { g.kH = 1, g.pT = g.pB = 0, g.pL = g.pR = 1; }),
     K::kConvKernel1x3Oc1Sse, K::kConvKernel1x3Oc1Avx2, K::kNone},
    {"oc1_3x1", with(conv(8, 12, 1, 1, 3, 0, 1), [](Geometry& g) { g.kW = 1, g.pT = g.pB = 1; }),
     K::kConvKernel3x1Oc1Sse, K::kConvKernel3x1Oc1Avx2, K::kNone},
    {"oc1_in1_5x5", conv(8, 8, 1, 1, 5, 2, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Sse, K::kNone},
    {"oc1_1x1_in32", conv(8, 10, 32, 1, 1, 0, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Avx2, K::kNone},
    {"oc1_in2", conv(8, 10, 2, 1, 3, 1, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Sse, K::kNone},
    {"oc1_in4", conv(8, 10, 4, 1, 1, 0, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Sse, K::kNone},
    // Pointwise.
    {"pw_oc24", conv(4, 4, 8, 24, 1, 0, 1), K::kConvKernel1x1Oc12Sse, K::kConvKernel1x1Oc16Avx2,
     K::kX86ConvKernel1x1Oc24},
    {"pw_oc10", conv(4, 4, 8, 10, 1, 0, 1), K::kConvKernel1x1Oc8Sse, K::kConvKernel1x1Oc8Avx2,
     K::kX86ConvKernel1x1Oc16},
    {"pw_oc20", conv(4, 4, 8, 20, 1, 0, 1), K::kConvKernel1x1Oc8Sse, K::kConvKernel1x1Oc16Avx2,
     K::kX86ConvKernel1x1Oc24},
    {"pw_oc6", conv(4, 4, 8, 6, 1, 0, 1), K::kConvKernel1x1Oc4Sse, K::kConvKernel1x1Oc4Sse, K::kNone},
    {"pw_oc4", conv(4, 4, 8, 4, 1, 0, 1), K::kConvKernel1x1Oc4Sse, K::kConvKernel1x1Oc4Sse, K::kX86ConvKernel1x1Oc4},
    {"pw_oc3", conv(4, 4, 8, 3, 1, 0, 1), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc4Sse, K::kNone},
    {"pw_oc64_w8", conv(4, 8, 8, 64, 1, 0, 1), K::kConvKernel1x1Oc8Sse, K::kConvKernel1x1Oc16Avx2,
     K::kX86ConvKernel1x1Oc32},
    {"pw_oc48_w2", conv(4, 2, 8, 48, 1, 0, 1), K::kConvKernel1x1Oc12Sse, K::kConvKernel1x1Oc16Avx2,
     K::kX86ConvKernel1x1Oc16},
    {"pw_oc40", conv(4, 8, 8, 40, 1, 0, 1), K::kConvKernel1x1Oc8Sse, K::kConvKernel1x1Oc16Avx2, K::kNone},
    {"pw_pads_oc16", conv(4, 8, 8, 16, 1, 1, 1), K::kConvKernelGeneralOc8Sse, K::kConvKernelGeneralOc16Avx2, K::kNone},
    {"pw_pads_oc6", conv(4, 8, 8, 6, 1, 1, 1), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc4Sse, K::kNone},
    {"pw_stride2", conv(8, 8, 8, 16, 1, 0, 2), K::kConvKernelGeneralOc8Sse, K::kConvKernelGeneralOc16Avx2, K::kNone},
    // Everything else: the general kernels.
    {"k5_oc16", conv(9, 9, 4, 16, 5, 2, 1), K::kConvKernelGeneralOc8Sse, K::kConvKernelGeneralOc16Avx2, K::kNone},
    {"k5_oc12", conv(9, 9, 4, 12, 5, 2, 1), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc8Avx2, K::kNone},
    {"k5_oc7", conv(9, 9, 4, 7, 5, 2, 1), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc4Sse, K::kNone},
    {"k3_pad0_oc3", conv(9, 9, 4, 3, 3, 0, 1), K::kConvKernelGeneralOc4Sse, K::kConvKernelGeneralOc4Sse,
     K::kX86ConvKernel3x3GeneralOc4},
    {"k3_s2_pad2_dil2_oc4", conv(20, 20, 4, 4, 3, 2, 2, 2), K::kConvKernelDilatedOc4Sse, K::kConvKernelDilatedOc4Sse,
     K::kX86ConvKernel3x3s2d2Oc4},
};

// Drives the selection functions with explicit feature flags, so all rows are checked on any
// processor and no kernel is run. Comparing names instead of enum values makes a failure readable.
TEST(ConvSelection, RulesPickTheKernelOfEachPath) {
  for (const SelectionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const x86::ConvShape s = shapeOf(c.g);
    EXPECT_STREQ(x86::convKernelName(x86::chooseSimdConvKernelId(s, false)), x86::convKernelName(c.sse));
    EXPECT_STREQ(x86::convKernelName(x86::chooseSimdConvKernelId(s, true)), x86::convKernelName(c.avx2));
    EXPECT_STREQ(x86::convKernelName(x86::selectX86ConvKernelId(s, true)), x86::convKernelName(c.tiled));
    // Without AVX+FMA the tiled table has to decline every shape, including those it would
    // otherwise take.
    EXPECT_EQ(x86::selectX86ConvKernelId(s, false), K::kNone);
    // The tiled kernel wins whenever it accepts. dilated_oc16 therefore ends at 3x3s1GeneralOc16
    // although AVX2 has its own kernel, while dilated_oc8 is declined and ends at DilatedOc8Avx2.
    const K whole = c.tiled != K::kNone ? c.tiled : c.avx2;
    EXPECT_STREQ(x86::convKernelName(x86::chooseConvKernelId(s, true, true)), x86::convKernelName(whole));
  }
}

TEST(ConvSelection, TiledTableEdges) {
  // An 8-bit network input: stride-2 16-count layers that the first-layer
  // kernel does not take decline.
  x86::ConvShape s = shapeOf(conv(48, 48, 8, 32, 3, 1, 2));
  // This is the shape of s2_in8_oc32, which gets 3x3s2Oc16 in the table above. Only the input type
  // differs, so the decline is caused by that alone.
  s.inputFloat = false;
  s.inputU8 = true;
  EXPECT_EQ(x86::selectX86ConvKernelId(s, true), K::kNone);
  // A first layer with no buffer at all declines the register-tiled kernel.
  s = shapeOf(conv(16, 16, 3, 32, 3, 1, 2));
  // The assignment above restored both input flags, so this clears just the float one. The same
  // shape with its default flags is first_in3_oc32, which takes the first-layer kernel.
  s.inputFloat = false;
  EXPECT_EQ(x86::selectX86ConvKernelId(s, true), K::kNone);
  // 1x1 with stride 1 across but 2 down, or with pads, declines.
  Geometry g = conv(8, 8, 8, 32, 1, 0, 1);
  // Only the vertical stride changes, which catches a rule that looks at strideW alone.
  g.sH = 2;
  EXPECT_EQ(x86::selectX86ConvKernelId(shapeOf(g), true), K::kNone);
  // Rows narrower than 48 keep the 3-input 1-output kernel away.
  EXPECT_EQ(x86::selectX86ConvKernelId(shapeOf(conv(4, 47, 3, 1, 3, 1, 1)), true), K::kNone);
}

// Every output within float rounding of the double-precision convolution,
// nothing stored past the output.
void expectMatchesReference(ConvFixture& f) {
  // Compares the whole output map with the fixture's double-precision result. Call it after a
  // forward that succeeded, since it reads the output without running anything.
  EXPECT_TRUE(f.canariesIntact()) << "store past the output";
  const int W = f.outW(), C = f.geometry().outC;
  // Counts every mismatch but prints only the first three, so a broken kernel does not flood the
  // log with one line per output.
  int bad = 0;
  for (int y = 0; y < f.outH(); ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) {
        // Reset for each output, because the tolerance below is scaled by the magnitude belonging
        // to that output only.
        double mag = 0.0;
        const double want = f.naive(y, x, c, &mag);
        // Channels are innermost, then columns, then rows. With W = 8 and C = 3, the output at (1,
        // 2, 1) is element (1 * 8 + 2) * 3 + 1 = 31.
        const float got = f.result()[(size_t(y) * W + x) * C + c];
        // The test is written as "not within tolerance" because a comparison with NaN is false. An
        // output left as NaN is therefore counted as a mismatch, which a plain "greater than"
        // would miss.
        if (!(std::fabs(double(got) - want) <= 1e-5 * mag + 1e-6) && ++bad <= 3)
          ADD_FAILURE() << "output (" << y << ", " << x << ", " << c << "): got " << got << " want " << want;
      }
  EXPECT_EQ(bad, 0);
}

// The layer's own forward takes the chosen path: SSE when AVX2 or FMA is
// masked, AVX2+FMA otherwise, register-tiled first when AVX+FMA remain.
TEST(ConvSelection, LayerFollowsTheFeatureOverride) {
  // A mask can only take features away, so the AVX2 and tiled expectations need a processor that
  // really has them.
  if (!hasAvx2Fma()) GTEST_SKIP() << "needs an AVX2+FMA processor to mask down from";
  struct LayerCase {
    const char* name;
    Geometry g;
    K sse, avx2, full;
  };
  // The three cases cover the three outcomes: a tiled kernel that differs from the SIMD one, a
  // shape the tiled table declines so that full equals avx2, and a shape that uses the same SSE
  // kernel on every path.
  const LayerCase cases[] = {
      {"pw_oc24", conv(4, 4, 8, 24, 1, 0, 1), K::kConvKernel1x1Oc12Sse, K::kConvKernel1x1Oc16Avx2,
       K::kX86ConvKernel1x1Oc24},
      {"first_in3_oc8", conv(16, 16, 3, 8, 3, 1, 2), K::kConvKernel3x3s2In3Oc8Sse, K::kConvKernel3x3s2In3Oc8Avx2,
       K::kConvKernel3x3s2In3Oc8Avx2},
      {"oc1_in2", conv(8, 10, 2, 1, 3, 1, 1), K::kConvKernelOc1Sse, K::kConvKernelOc1Sse, K::kConvKernelOc1Sse},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConvFixture f(c.g);
    ASSERT_TRUE(f.reshaped());
    // The same layer object is asked again under each mask below, so the choice has to follow the
    // current features and must not be remembered from an earlier call.
    EXPECT_EQ(x86::chooseConvKernel(f.layer()), c.full);
    {
      // Both the tiled and the AVX2 path need FMA, so removing it alone is enough to leave SSE.
      // The braces end the mask before the next one begins.
      ScopedCpuFeatureMask noFma({.avx = false, .avx2 = false, .fma = true, .f16c = false});
      EXPECT_EQ(x86::chooseConvKernel(f.layer()), c.sse);
    }
    {
      ScopedCpuFeatureMask noAvx2({.avx = false, .avx2 = true, .fma = false, .f16c = false});
      // AVX+FMA remain: the register-tiled path still runs, the SIMD path is SSE.
      EXPECT_EQ(x86::chooseSimdConvKernel(f.layer()), c.sse);
      // When full equals avx2 the tiled table had declined the shape, so kNone is expected. Of the
      // three cases only pw_oc24 has a tiled kernel to return here.
      EXPECT_EQ(x86::selectX86ConvKernelId(f.layer()), c.full == c.avx2 ? K::kNone : c.full);
    }
    {
      // Only AVX is masked, yet SSE is expected, so the AVX2 path must not be chosen on the AVX2
      // and FMA flags alone. The forward stays inside this scope so that it runs the kernel just
      // checked.
      ScopedCpuFeatureMask plain({.avx = true, .avx2 = false, .fma = false, .f16c = false});
      EXPECT_EQ(x86::chooseConvKernel(f.layer()), c.sse);
      // The forward runs that kernel and matches the plain reference.
      ASSERT_TRUE(f.layer().forward(nullptr));
      expectMatchesReference(f);
    }
    // All masks are gone by now, so this also shows that their destructors gave the features back.
    EXPECT_EQ(x86::chooseSimdConvKernel(f.layer()), c.avx2);
  }
}

}  // namespace
}  // namespace convtest
