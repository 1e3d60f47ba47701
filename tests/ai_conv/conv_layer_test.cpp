// The convolution layer: shape, FLOP count and tag, the record checks that
// make prepare fail, and a fused Relu inside a network.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "conv_fixture.h"
#include "core/cpu_info.h"
#include "core/layer_registry.h"
#include "core/net.h"
#include "core/x86_run_env.h"

namespace convtest {
namespace {

// Each case pins the output extent to floor((in + pads - dilation * (kernel - 1) - 1) / stride) +
// 1. With one pixel of padding on each side, width 320 gives 319 / 2 + 1 = 160, and width 319
// gives 318 / 2 + 1 = 160 as well. The FLOP count is two per weight per output pixel: 3 * 3 * 3 *
// 8 = 216 weights, times 160 * 160 pixels.
TEST(ConvLayer, ShapeFlopsAndTag) {
  struct Case {
    const char* name;
    Geometry g;
    uint32_t outH, outW;
    const char* tag;
    uint64_t flops;
  };
  Geometry first;
  first.inH = 320, first.inW = 320, first.inC = 3, first.outC = 8, first.sW = first.sH = 2;
  Geometry odd = first;
  odd.inW = 319;
  Geometry pointwise;
  pointwise.inH = 40, pointwise.inW = 40, pointwise.inC = 16, pointwise.outC = 32;
  pointwise.kH = pointwise.kW = 1;
  pointwise.pL = pointwise.pR = pointwise.pT = pointwise.pB = 0;
  Geometry undilated = first;
  undilated.inH = undilated.inW = 20;
  undilated.dW = 0, undilated.dH = -1;  // below 1 counts as 1
  const Case cases[] = {
      {"first_layer", first, 160, 160, "3x3_s2x2_8x160x160x3", 2ull * 216 * 160 * 160},
      {"odd_width", odd, 160, 160, "3x3_s2x2_8x160x160x3", 2ull * 216 * 160 * 160},
      {"pointwise", pointwise, 40, 40, "1x1_32x40x40x16", 2ull * 512 * 40 * 40},
      {"dilation_below_one", undilated, 10, 10, "3x3_s2x2_8x10x10x3", 2ull * 216 * 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvFixture f(c.g);
    ASSERT_TRUE(f.reshaped());
    x86::Conv& conv = f.layer();
    EXPECT_EQ(conv.dilationW, 1);
    EXPECT_EQ(conv.dilationH, 1);
    // Reshape runs again on an already shaped layer, so a count or tag that accumulated between
    // calls would show up in the second pass.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(conv.reshape());
      EXPECT_EQ(f.output().h, c.outH);
      EXPECT_EQ(f.output().w, c.outW);
      EXPECT_EQ(f.output().c, uint32_t(c.g.outC));
      EXPECT_EQ(f.output().count, c.outH * c.outW * uint32_t(c.g.outC));
      EXPECT_EQ(conv.tag, c.tag);
      EXPECT_EQ(conv.flops, c.flops);
    }
  }
}

// A record the kernels cannot compute fails prepare instead of dividing by
// zero or reading past a tensor.
TEST(ConvLayer, BadRecordsFailPrepare) {
  struct Case {
    const char* name;
    void (*edit)(Geometry&);
  };
  // Each edit changes a default geometry just enough to break one rule. In the last entry, 32771 *
  // 65545 * 4 is 8591900780, which modulo 2^32 is only 1966188, so a 32-bit count would look
  // plausible while being far too small.
  const Case geometryCases[] = {
      {"stride_zero", [](Geometry& g) { g.sW = 0; }},
      {"stride_negative", [](Geometry& g) { g.sH = -2; }},
      {"input_smaller_than_kernel", [](Geometry& g) { g.inW = 1, g.pL = g.pR = 0; }},
      {"negative_pad", [](Geometry& g) { g.pT = -1; }},
      // Small outputs, but tap positions beyond int32.
      {"pads_and_dilation_beyond_32_bits",
       [](Geometry& g) {
         // On an 8-wide input this gives (8 + 2^30 - 1) / 2^30 + 1 = 2 output columns, so a check
         // on the output size alone would let it through. The top and bottom pads together reach
         // 2^31, one more than int32 holds.
         g.kH = g.kW = 1;
         g.pL = 0;
         g.pR = g.pT = g.pB = 1 << 30;
         g.sW = g.sH = g.dW = g.dH = 1 << 30;
       }},
      {"pads_beyond_32_bits", [](Geometry& g) { g.pT = g.pB = 1 << 30, g.sH = 1 << 30; }},
      {"stride_beyond_32_bits", [](Geometry& g) { g.kW = 1, g.pR = 5, g.sW = INT32_MAX; }},
      // 32771 x 65545 x 4 outputs: the element count would wrap.
      {"output_count_beyond_32_bits", [](Geometry& g) { g.kH = g.kW = 1, g.pL = g.pT = 1 << 16, g.sH = 2; }},
  };
  x86::RunEnv env;
  for (const Case& c : geometryCases) {
    SCOPED_TRACE(c.name);
    Geometry g;
    c.edit(g);
    ConvFixture f(g);
    EXPECT_FALSE(f.reshaped());
    // Prepare must fail by itself too, since a caller may go straight to it without looking at the
    // result of reshape.
    EXPECT_FALSE(f.layer().prepare(&env));
  }
  {
    SCOPED_TRACE("weight_input_channels");
    ConvFixture f(Geometry{});
    // The channel count changes after the fixture has built its weights, so the weight record no
    // longer agrees with the input.
    f.input().c = 5;
    EXPECT_FALSE(f.layer().prepare(&env));
  }
  {
    SCOPED_TRACE("bias_too_short");
    Geometry g;
    g.outC = 8;
    ConvFixture f(g);
    // Four bias values cannot serve eight output channels.
    f.layer().bias->setShape(1, 1, 1, 4);
    EXPECT_FALSE(f.layer().prepare(&env));
  }
  {
    SCOPED_TRACE("zero_tensor_too_short");
    Geometry g;
    // Without a bias record the layer falls back on the shared zero tensor, which has fewer than
    // 1100 values. The 2x2 input keeps the case small.
    g.outC = 1100;
    g.inH = g.inW = 2;
    ConvFixture f(g, 0, 0.0f, true);
    EXPECT_FALSE(f.layer().prepare(&env));
  }
  {
    SCOPED_TRACE("good_record");
    // The control case: an unedited geometry has to pass, otherwise the failures above would prove
    // nothing about the edits.
    ConvFixture f(Geometry{});
    EXPECT_TRUE(f.layer().prepare(&env));
  }
}

TEST(ConvLayer, SingleWeightAddsZeroBias) {
  Geometry g;
  g.outC = 8;
  ConvFixture f(g, 0, 0.0f, true);
  ASSERT_TRUE(f.reshaped());
  EXPECT_EQ(f.layer().bias->name, "__dummy_zero_tensor__");
  ASSERT_TRUE(f.layer().forward(nullptr));
  for (int o = 0; o < g.outC; ++o) {
    double mag = 0.0;
    // The tolerance grows with mag, which naive fills in for this output, so sums of large terms
    // get proportionally more room. The small constant covers outputs whose terms are close to
    // zero. Only the pixel at row 0, column 0 is compared.
    EXPECT_NEAR(f.result()[o], f.naive(0, 0, o, &mag), 1e-5 * mag + 1e-6);
  }
}

TEST(ConvLayer, SixteenBitModeRefusesWhatTheTiledPathDeclines) {
  Geometry g;  // 3x3 stride 1 with 4 outputs on an 8-wide map
  g.outC = 5;
  g.sW = g.sH = 2;
  ConvFixture f(g);
  x86::RunEnv env;
  env.fp16Mode = 1;
  // Outside 16-bit mode a kNone here just hands the layer to the SIMD kernels. With fp16Mode set
  // there is no such fallback, so forward has to report failure, and the NaN in the first output
  // shows that no result was stored there.
  ASSERT_EQ(x86::selectX86ConvKernelId(f.layer()), x86::ConvKernelId::kNone);
  EXPECT_FALSE(f.layer().forward(&env));
  EXPECT_TRUE(std::isnan(f.result()[0]));
}

// One network: input -> 1x1 conv (-> in-place Relu, or a Relu of its own).
struct PointwiseNet {
  explicit PointwiseNet(bool inPlace, bool avx2Path) : net(new x86::RunEnv) {
    (void)avx2Path;
    const int inC = 8, outC = 24, H = 5, W = 7;
    // The fixed seed and the fixed drawing order (weights, bias, input) give every instance the
    // same numbers, which lets the fused and the plain network be compared value by value.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Tensor& w = net.weights["w"];
    w.setShape(outC, 1, 1, inC);
    w.layout = 1;
    float* wd = w.fp32Data(1);
    for (int i = 0; i < outC * inC; ++i) wd[i] = dist(rng);
    Tensor& b = net.weights["b"];
    b.setShape(1, 1, 1, outC);
    float* bd = b.fp32Data(0);
    for (int i = 0; i < outC; ++i) bd[i] = dist(rng);
    Tensor& in = net.blobs["in"];
    in.setShape(1, H, W, inC);
    input.resize(size_t(H) * W * inC);
    for (auto& v : input) v = dist(rng);

    conv = LayerDesc{};
    conv.name = "conv";
    conv.type = "Conv";
    conv.params[0] = conv.params[1] = 1;
    conv.params[6] = conv.params[7] = 1;
    conv.blobs[0] = "in";
    conv.blobs[1] = "conv_out";
    conv.weights[0] = "w";
    conv.weights[1] = "b";
    relu = LayerDesc{};
    relu.name = "relu";
    relu.type = "Relu";
    relu.params[0] = 1;
    relu.blobs[0] = "conv_out";
    // Naming the convolution's output as both source and destination makes the Relu a candidate
    // for fusing. With a blob of its own it stays a separate step.
    relu.blobs[1] = inPlace ? "conv_out" : "relu_out";
    outputName = inPlace ? "conv_out" : "relu_out";
    // The layers are pushed in the order they run. Both records are members, so the pointers
    // passed here remain valid after the constructor returns.
    net.layers.push_back(LayerRegistry::instance().createLayer(x86::RunEnv::kImplId, &conv, &net.blobs, &net.weights));
    net.layers.push_back(x86::Activation::create(&relu, &net.blobs, &net.weights));
    net.addOutput(outputName);
  }

  std::vector<float> run() {
    EXPECT_TRUE(net.prepare(nullptr, nullptr));
    float* x = net.blobs["in"].fp32Data(0);
    // The input is copied from the kept vector after prepare on each call, so a repeated run does
    // not depend on what the blob held before.
    std::copy(input.begin(), input.end(), x);
    EXPECT_TRUE(net.run(0));
    Tensor& out = net.blobs[outputName];
    const float* y = out.fp32Data(0);
    return std::vector<float>(y, y + out.count);
  }

  Net net;
  LayerDesc conv{}, relu{};
  const char* outputName = nullptr;
  std::vector<float> input;
};

TEST(ConvLayer, FusedReluAfterPointwiseConvolution) {
  for (bool avx2 : {false, true}) {
    SCOPED_TRACE(avx2 ? "AVX2+FMA" : "SSE");
    // The SSE pass comes first, so it has already run when a processor without AVX2+FMA skips the
    // rest.
    if (avx2 && !hasAvx2Fma()) GTEST_SKIP() << "no AVX2+FMA";
    std::unique_ptr<ScopedCpuFeatureMask> mask;
    // The mask takes away AVX, AVX2 and FMA. It is created before the networks and lives to the
    // end of the iteration, so construction, prepare and run all see the same features.
    if (!avx2) mask = std::make_unique<ScopedCpuFeatureMask>(ScopedCpuFeatureMask::Mask{true, true, true, false});
    PointwiseNet fused(true, avx2);
    PointwiseNet plain(false, avx2);
    ASSERT_NE(fused.net.layers[0], nullptr);
    ASSERT_NE(fused.net.layers[1], nullptr);
    ASSERT_EQ(fused.net.layers[0]->followers.size(), 1u);
    const std::vector<float> a = fused.run();
    const std::vector<float> b = plain.run();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      // Equality is exact because fusing must not change the arithmetic. The check against zero
      // below is still needed: if both networks lost their Relu, they would agree with each other.
      EXPECT_EQ(a[i], b[i]) << i;
      EXPECT_GE(a[i], 0.0f);
    }
    // The kernel applied it and Net::run skipped it (its forward would have
    // cleared the flag).
    EXPECT_EQ(fused.net.layers[1]->applied, 1);
    EXPECT_EQ(plain.net.layers[1]->applied, 0);
    // A second run must fuse again from the state the first one left behind, with the same values
    // and the flag set.
    const std::vector<float> again = fused.run();
    EXPECT_EQ(again, a);
    EXPECT_EQ(fused.net.layers[1]->applied, 1);
  }
}

}  // namespace
}  // namespace convtest
