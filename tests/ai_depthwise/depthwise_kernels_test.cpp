// Every depthwise and grouped kernel against the double-precision naive oracle
// and, bit for bit, against a scalar oracle that adds in the kernel's order.
// Outputs sit between NaN canaries and start as NaN; inputs and bias are
// exact-sized so that a read past their end shows under ASan.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "depthwise_kernel_table.h"

namespace {

using namespace dwtest;

struct Shape {
  const char* name;
  Geometry g;
};

//                      inH inW inC outC grp kH kW pT pB pL pR sH sW dH dW
const Shape kShapes[] = {
    {"c3_3x3s1_p1", {7, 9, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c3_3x3s1_p1_noRightPad", {5, 6, 3, 3, 3, 3, 3, 1, 1, 1, 0, 1, 1, 1, 1}},
    {"c5_3x3s1_p1", {6, 6, 5, 5, 5, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c2_3x3s1_p1", {4, 7, 2, 2, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c7_3x3s1_p0", {5, 8, 7, 7, 7, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1}},
    {"c8_3x3s1_p1", {8, 11, 8, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c16_3x3s1_p1", {6, 13, 16, 16, 16, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c20_3x3s1_p1", {5, 10, 20, 20, 20, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c24_3x3s1_p0", {6, 9, 24, 24, 24, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1}},
    {"c32_3x3s1_p1_w56", {3, 56, 32, 32, 32, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c32_3x3s1_p1_w55", {3, 55, 32, 32, 32, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c32_3x3s1_p1_noRightPad", {4, 61, 32, 32, 32, 3, 3, 1, 1, 1, 0, 1, 1, 1, 1}},
    {"c48_3x3s2_p1", {9, 17, 48, 48, 48, 3, 3, 1, 1, 1, 1, 2, 2, 1, 1}},
    {"c16_3x3s2_p1_topLeftOnly", {8, 8, 16, 16, 16, 3, 3, 1, 0, 1, 0, 2, 2, 1, 1}},
    {"c8_3x3s2_p1", {13, 13, 8, 8, 8, 3, 3, 1, 1, 1, 1, 2, 2, 1, 1}},
    {"c12_5x5s1_p2", {7, 9, 12, 12, 12, 5, 5, 2, 2, 2, 2, 1, 1, 1, 1}},
    {"c24_5x5s2_p2", {9, 9, 24, 24, 24, 5, 5, 2, 2, 2, 2, 2, 2, 1, 1}},
    {"c16_3x3s1_p2", {5, 9, 16, 16, 16, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
    {"c16_3x3s1_p1_narrow3", {4, 3, 16, 16, 16, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c16_3x3s1_p1_narrow1", {3, 1, 16, 16, 16, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c8_3x3s1_p1_h1", {1, 12, 8, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"c16_3x3s3_p1", {10, 14, 16, 16, 16, 3, 3, 1, 1, 1, 1, 3, 3, 1, 1}},
    {"c16_3x3s1_bottomPad5", {3, 9, 16, 16, 16, 3, 3, 1, 5, 1, 1, 1, 1, 1, 1}},
    {"c4_1x1s1", {4, 7, 4, 4, 4, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}},
    {"c16_3x3s1_padLeft3", {4, 4, 16, 16, 16, 3, 3, 1, 1, 3, 0, 1, 1, 1, 1}},
    {"c8_5x5s1_leftEdgeWiderThanRow", {3, 1, 8, 8, 8, 5, 5, 2, 2, 4, 0, 1, 1, 1, 1}},
    {"c16_3x3_d2_p2", {5, 5, 16, 16, 16, 3, 3, 2, 2, 2, 2, 1, 1, 2, 2}},
    {"c5_3x3_d2_s2_p1", {9, 11, 5, 5, 5, 3, 3, 1, 1, 1, 1, 2, 2, 2, 2}},
    {"g4_ic64_oc64_3x3s1", {5, 12, 64, 64, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"g2_ic16_oc12_3x3s1", {5, 14, 16, 12, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"g3_ic12_oc24_3x3s2", {7, 15, 12, 24, 3, 3, 3, 1, 1, 1, 1, 2, 2, 1, 1}},
    {"g2_ic8_oc8_1x1s1", {3, 9, 8, 8, 2, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1}},
    {"g2_ic16_oc12_3x3_d2", {6, 13, 16, 12, 2, 3, 3, 2, 2, 2, 2, 1, 1, 2, 2}},
    {"g1_ic8_oc16_3x3s1_narrow3", {4, 3, 8, 16, 1, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"g4_ic32_oc24_5x5s1_p2", {4, 17, 32, 24, 4, 5, 5, 2, 2, 2, 2, 1, 1, 1, 1}},
    {"g2_ic16_oc64_3x3s1_p1", {3, 20, 16, 64, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"g8_ic16_oc8_3x3s1_p1", {4, 9, 16, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"g2_ic16_oc16_5x5s1_leftEdgeWiderThanRow", {3, 1, 16, 16, 2, 5, 5, 2, 2, 4, 0, 1, 1, 1, 1}},
};

// Holds pointers into kKernels and kShapes. Both have static storage, so copies of a case stay
// valid for the whole run.
struct Case {
  const Kernel* kernel;
  const Shape* shape;
  int32_t actKind;  // 0: nothing fused
  bool withBias;
};

// Pairs each kernel with the shapes it accepts, but gives each pair just one activation and one
// bias setting instead of all combinations. The activation cycles with period 4 and the missing
// bias with period 5, so together they repeat only after 20 cases; n = 3, for instance, asks for
// kind 6 without bias.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  int32_t n = 0;
  for (const Kernel& k : kKernels)
    for (const Shape& s : kShapes)
      if (accepts(k, s.g)) {
        const int32_t kinds[] = {0, 1, 2, 6};
        int32_t kind = kinds[n % 4];
        // A kernel that cannot fuse the chosen kind still runs, without an activation.
        if (!fuses(k, kind)) kind = 0;
        cases.push_back({&k, &s, kind, n % 5 != 3});
        // Counts accepted pairs only. Adding a row or a shape therefore shifts the activation and
        // bias of the cases after it, and their names with them.
        ++n;
      }
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// otherwise failures would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.kernel->name << " on " << c.shape->name; }

class DepthwiseKernelTest : public ::testing::TestWithParam<Case> {};

TEST_P(DepthwiseKernelTest, MatchesOracles) {
  const Case& c = GetParam();
  const Kernel& k = *c.kernel;
  const Geometry& g = c.shape->g;
  // Must come before the kernel call, which would otherwise hit an illegal instruction.
  if (k.avx && !haveAvx2()) GTEST_SKIP() << "processor without AVX2 and FMA";

  const std::vector<float> in = randomVector(static_cast<size_t>(g.inH) * g.inW * g.inC, 11);
  // One weight per output channel, tap and input channel of its group: 64 outputs, 3x3 taps and 16
  // inputs per group make 9216.
  const std::vector<float> w = randomVector(static_cast<size_t>(g.outC) * g.kH * g.kW * g.icpg(), 12);
  const std::vector<float> bias = randomVector(static_cast<size_t>(g.outC), 13);
  const std::vector<float> packed = packFor(k, g, w);
  FusedActivation act;
  act.kind = c.actKind;
  // Both parameters are set whatever the kind is, so no kind runs on a leftover default.
  act.boundedReluMax = 0.5f;
  act.leakySlope = 0.1f;
  const FusedActivation* fused = c.actKind != 0 ? &act : nullptr;

  DepthwiseArgs a = makeArgs(g);
  a.input = in.data();
  a.weight = packed.data();
  // The oracles below read a.bias as well, so kernel and references always agree on whether a bias
  // is present.
  a.bias = c.withBias ? bias.data() : nullptr;
  a.act = fused;
  const size_t n = static_cast<size_t>(a.outH) * a.outW * a.outC;
  GuardedOutput out(n);
  a.output = out.data();
  // A kernel returns false when it declines the arguments. Asserting here stops a declined case
  // from being compared element by element.
  ASSERT_TRUE(k.fn(a));
  EXPECT_TRUE(out.canariesIntact()) << "store outside the output";

  const Oracle naive = naiveOracle(g, in, w, a.bias, fused);
  // Input-channel kernels keep one partial sum per lane and join them at the end, which rounds
  // differently from a single running sum. The scalar oracle must split the sum in the same way to
  // match bit for bit.
  const int32_t lanes = k.family == Family::GroupIc ? k.block : 1;
  const std::vector<float> exact = scalarOracle(g, in, w, a.bias, fused, k.arith, k.actArith, lanes);
  // Stops after five mismatches, so a broken kernel does not flood the log.
  size_t bad = 0;
  for (size_t i = 0; i < n && bad < 5; ++i) {
    const float v = out.data()[i];
    // The allowed error grows with the scale the naive oracle reports for the element: a scale of
    // 9 allows 1e-4.
    const double tol = 1e-5 * (1.0 + naive.scale[i]);
    // Written as a negated <= so that NaN fails, which catches elements the kernel never stored.
    // The memcmp is stricter than ==, since it also tells 0.0 from -0.0.
    if (!(std::fabs(v - naive.value[i]) <= tol) || std::memcmp(&v, &exact[i], sizeof v) != 0) {
      ++bad;
      // The flat index is split by channel count: with 16 channels, element 50 is pixel 3, channel
      // 2.
      ADD_FAILURE() << "element " << i << " (pixel " << i / a.outC << ", channel " << i % a.outC << "): got " << v
                    << ", naive " << naive.value[i] << ", exact " << exact[i];
    }
  }
}

// GoogleTest requires unique names made of letters, digits and underscores. Kernel and shape
// already make each name unique, as a pair occurs once; the suffixes only show what was chosen for
// it.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s = std::string(info.param.kernel->name) + "_" + info.param.shape->name;
  if (info.param.actKind) s += "_act" + std::to_string(info.param.actKind);
  if (!info.param.withBias) s += "_noBias";
  return s;
}

INSTANTIATE_TEST_SUITE_P(Table, DepthwiseKernelTest, ::testing::ValuesIn(allCases()), caseName);

// The register-tiled kernels are the AVX2 skeletons with another register
// schedule: same taps, same order, same rounding.
TEST(RegisterTiledDepthwise, EqualsAvx2SkeletonBitForBit) {
  if (!haveAvx2()) GTEST_SKIP() << "processor without AVX2 and FMA";
  for (const Shape& s : kShapes) {
    const Geometry& g = s.g;
    // A temporary row is enough to reuse the shape rule; its function pointer is null because it
    // is never called. The extra test drops the stride-3 shape, which the tiles accept elsewhere.
    if (!accepts({"tile", nullptr, Family::Tile4, 16, Arith::Fma, Arith::Fma, true}, g) || (g.sW != 1 && g.sW != 2))
      continue;
    for (int32_t kind : {0, 1}) {
      SCOPED_TRACE(std::string(s.name) + (kind ? " relu" : ""));
      const std::vector<float> in = randomVector(static_cast<size_t>(g.inH) * g.inW * g.inC, 21);
      const std::vector<float> w = randomVector(static_cast<size_t>(g.outC) * g.kH * g.kW, 22);
      const std::vector<float> bias = randomVector(static_cast<size_t>(g.outC), 23);
      // Nine taps in blocks of 16 is the order both sides read, so one packed buffer serves the
      // skeleton and the tiles.
      const std::vector<float> packed = packDepthwiseBlocks(w, g.outC, 9, 16);
      FusedActivation relu;
      relu.kind = 1;
      DepthwiseArgs a = makeArgs(g);
      a.input = in.data();
      a.weight = packed.data();
      a.bias = bias.data();
      a.act = kind ? &relu : nullptr;
      const size_t n = static_cast<size_t>(a.outH) * a.outW * a.outC;
      std::vector<float> skeleton(n), tiled(n);
      a.output = skeleton.data();
      // The 3x3s1 skeleton matches stride 1 only; other strides need the general one as reference.
      if (g.sW == 1 && g.sH == 1)
        x86::depthwiseKernel3x3s1C16Avx2(a);
      else
        x86::depthwiseKernelGeneralC16Avx2(a);
      a.output = tiled.data();
      x86::x86DepthwiseKernel3x3Tile4(a);
      EXPECT_EQ(0, std::memcmp(skeleton.data(), tiled.data(), n * sizeof(float))) << "Tile4";
      if (g.sW == 1) {
        // Clears Tile4's results, which would otherwise pass for Tile5's if Tile5 stored nothing.
        std::fill(tiled.begin(), tiled.end(), 0.0f);
        x86::x86DepthwiseKernel3x3Tile5(a);
        EXPECT_EQ(0, std::memcmp(skeleton.data(), tiled.data(), n * sizeof(float))) << "Tile5";
      }
    }
  }
}

// Column routines on their own: a range, then an empty range that leaves x alone.
TEST(DepthwiseColumns, ComputeTheirRangeAndStopAtItsEnd) {
  if (!haveAvx2()) GTEST_SKIP() << "processor without AVX2 and FMA";
  // 24 channels divide evenly by blocks 4, 8 and 12 but leave 8 over for block 16, so the C16
  // routine must also finish a partial block.
  const Geometry g = {4, 10, 24, 24, 24, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  const struct {
    const char* name;
    x86::DepthwiseColumns fn;
    int32_t block;
    Arith arith;
  } routines[] = {
      {"depthwiseColumnsC4Sse", x86::depthwiseColumnsC4Sse, 4, Arith::MulAdd},
      {"depthwiseColumnsC8Sse", x86::depthwiseColumnsC8Sse, 8, Arith::MulAdd},
      {"depthwiseColumnsC12Sse", x86::depthwiseColumnsC12Sse, 12, Arith::MulAdd},
      {"depthwiseColumnsC8Avx2", x86::depthwiseColumnsC8Avx2, 8, Arith::Fma},
      {"depthwiseColumnsC16Avx2", x86::depthwiseColumnsC16Avx2, 16, Arith::Fma},
  };
  const std::vector<float> in = randomVector(static_cast<size_t>(g.inH) * g.inW * g.inC, 31);
  const std::vector<float> w = randomVector(static_cast<size_t>(g.outC) * 9, 32);
  const std::vector<float> bias = randomVector(static_cast<size_t>(g.outC), 33);
  for (const auto& r : routines) {
    SCOPED_TRACE(r.name);
    const std::vector<float> packed = packDepthwiseBlocks(w, g.outC, 9, r.block);
    DepthwiseArgs a = makeArgs(g);
    a.input = in.data();
    a.weight = packed.data();
    const size_t n = static_cast<size_t>(a.outH) * a.outW * a.outC;
    GuardedOutput out(n);
    a.output = out.data();
    int32_t x = 2;
    // Computes columns 2 to 6 of row 3, with 7 as the exclusive end, and advances x by reference.
    // Row 3 is the last of four, so its lowest taps fall into the bottom padding. The bias goes in
    // as an argument, not through a.
    r.fn(a, x, 7, 3, bias.data(), nullptr, nullptr);
    EXPECT_EQ(7, x);
    // The end lies before x, so the range is empty: x must stay 7 instead of moving back to 5.
    r.fn(a, x, 5, 3, bias.data(), nullptr, nullptr);
    EXPECT_EQ(7, x);
    // Covers the whole image, though only row 3 is compared with it.
    const std::vector<float> exact = scalarOracle(g, in, w, bias.data(), nullptr, r.arith, r.arith);
    for (int32_t px = 0; px < a.outW; ++px)
      for (int32_t ch = 0; ch < a.outC; ++ch) {
        // Row 3 of ten columns and 24 channels: column 2, channel 0 is (3 * 10 + 2) * 24 = 768.
        const size_t i = (static_cast<size_t>(3) * a.outW + px) * a.outC + ch;
        if (px >= 2 && px < 7)
          EXPECT_EQ(exact[i], out.data()[i]) << px << "," << ch;
        else
          EXPECT_TRUE(std::isnan(out.data()[i])) << px << "," << ch;
      }
    EXPECT_TRUE(out.canariesIntact());
  }
}

}  // namespace
