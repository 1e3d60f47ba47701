// Depthwise layers inside a network built from records: created through the
// registry, activations made in place by the optimiser and fused, tensors in
// the memory planner's shared buffers, on both CPU paths.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cpu_info.h"
#include "core/layer.h"
#include "core/net.h"
#include "core/net_builder.h"
#include "depthwise_oracle.h"

namespace {

namespace zai = ZAI_NS;
using dwtest::randomVector;

// Describes a layer with one input and one output. Value-initialisation zeroes the parameters, so
// callers set only those they need, and a null w or b means the layer has no such weight.
zai::LayerDesc record(const char* name, const char* type, const char* in, const char* out, const char* w = nullptr,
                      const char* b = nullptr) {
  zai::LayerDesc d{};
  d.name = name;
  d.type = type;
  d.blobs[0] = in;
  d.blobs[1] = out;
  d.weights[0] = w;
  d.weights[1] = b;
  return d;
}

zai::LayerDesc depthwise(const char* name, const char* in, const char* out, const char* w, const char* b,
                         int32_t stride, int32_t group) {
  zai::LayerDesc d = record(name, "DepthwiseConv", in, out, w, b);
  // Kernel 3x3, the four pads, strides, dilations and then the group count, in the order
  // DepthwiseConv reads them.
  const int32_t p[] = {3, 3, 1, 1, 1, 1, stride, stride, 1, 1, group};
  std::copy(std::begin(p), std::end(p), d.params);
  return d;
}

// Double-precision depthwise 3x3, pads 1, on (h, w, c) data; weights (c, 3, 3).
std::vector<double> dw3x3(const std::vector<double>& in, int32_t h, int32_t w, int32_t c, const std::vector<float>& wt,
                          const std::vector<float>& bias, int32_t stride, int32_t& oh, int32_t& ow) {
  // The pads add 2 and the kernel takes 3. A height of 16 gives 15/1+1 = 16 at stride 1 and, with
  // integer division, 15/2+1 = 8 at stride 2. Both sizes are handed back through oh and ow.
  oh = (h + 2 - 3) / stride + 1;
  ow = (w + 2 - 3) / stride + 1;
  std::vector<double> out(size_t(oh) * ow * c);
  for (int32_t y = 0; y < oh; ++y)
    for (int32_t x = 0; x < ow; ++x)
      for (int32_t k = 0; k < c; ++k) {
        double v = bias[k];
        for (int32_t ky = 0; ky < 3; ++ky)
          for (int32_t kx = 0; kx < 3; ++kx) {
            const int32_t iy = y * stride - 1 + ky, ix = x * stride - 1 + kx;
            // Skipping a tap outside the image equals padding with zeros: y=0, ky=0 gives iy=-1.
            if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
            v += in[(size_t(iy) * w + ix) * c + k] * wt[size_t(k) * 9 + ky * 3 + kx];
          }
        out[(size_t(y) * ow + x) * c + k] = v;
      }
  return out;
}

void relu(std::vector<double>& v) {
  for (double& x : v) x = x > 0 ? x : 0;
}

// The parameter is true when AVX is masked off and false for the processor as it is.
class DepthwiseNetTest : public ::testing::TestWithParam<bool> {};

// The data goes from 16x16x3 to 16x16x32 at the pointwise layer and to 8x8x32 at the last
// depthwise layer.
TEST_P(DepthwiseNetTest, ComputesTheChainWithFusedActivations) {
  const bool sse = GetParam();
  constexpr int32_t H = 16, W = 16, C = 32;
  // These arrays feed both the network and the expected values without reordering. With one
  // channel per group, or a 1x1 kernel, channel-first and channel-last order are the same.
  const std::vector<float> w0 = randomVector(3 * 9, 51), b0 = randomVector(3, 52);
  const std::vector<float> w1 = randomVector(C * 3, 53), b1 = randomVector(C, 54);
  const std::vector<float> w2 = randomVector(C * 9, 55), b2 = randomVector(C, 56);
  const std::vector<float> w3 = randomVector(C * 9, 57), b3 = randomVector(C, 58);
  const zai::WeightDesc weights[] = {
      {"w0", {3, 3, 3, 1}, 1, 0, w0.data(), 0}, {"b0", {1, 1, 1, 3}, 0, 0, b0.data(), 0},
      {"w1", {C, 1, 1, 3}, 1, 0, w1.data(), 0}, {"b1", {1, 1, 1, C}, 0, 0, b1.data(), 0},
      {"w2", {C, 3, 3, 1}, 1, 0, w2.data(), 0}, {"b2", {1, 1, 1, C}, 0, 0, b2.data(), 0},
      {"w3", {C, 3, 3, 1}, 1, 0, w3.data(), 0}, {"b3", {1, 1, 1, C}, 0, 0, b3.data(), 0},
  };
  zai::LayerDesc leaky = record("leaky", "Activation", "t5", "out");
  // Kind 6 is LeakyRelu, with its slope in parameter 16; the two Relu records use kind 1.
  leaky.params[0] = 6;
  leaky.setFloatParam(16, 0.1f);
  zai::LayerDesc relu0 = record("relu0", "Relu", "t0", "t1");
  relu0.params[0] = 1;
  zai::LayerDesc relu1 = record("relu1", "Relu", "t3", "t4");
  relu1.params[0] = 1;
  zai::LayerDesc pw = record("pw", "Conv", "t1", "t2", "w1", "b1");
  const int32_t pwParams[] = {1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
  std::copy(std::begin(pwParams), std::end(pwParams), pw.params);
  const zai::LayerDesc layers[] = {
      depthwise("dw0", "input", "t0", "w0", "b0", 1, 3),  // three channels: below every block
      relu0,
      pw,
      depthwise("dw1", "t2", "t3", "w2", "b2", 1, C),
      relu1,
      depthwise("dw2", "t4", "t5", "w3", "b3", 2, C),
      leaky,
  };
  zai::ModelRecords model;
  model.weights = weights;
  model.layers = layers;
  model.inputName = "input";
  model.inputHeight = H;
  model.inputWidth = W;
  model.outputNames = {"out"};

  // Held at test scope and set before buildNet, so building, preparing and both runs see the same
  // features. It stays null on the native path.
  std::unique_ptr<zai::ScopedCpuFeatureMask> mask;
  if (sse) {
    zai::ScopedCpuFeatureMask::Mask m;
    m.avx = true;
    mask = std::make_unique<zai::ScopedCpuFeatureMask>(m);
  }
  std::unique_ptr<zai::Net> net(zai::buildNet(model));
  ASSERT_NE(nullptr, net);
  const std::vector<float> image = randomVector(size_t(H) * W * 3, 59, 0.0f, 1.0f);
  zai::Tensor& input = net->blobs["input"];
  // The blob already has a buffer after buildNet; the image has to be in it before run().
  float* in = input.fp32Data(0);
  ASSERT_NE(nullptr, in);
  std::copy(image.begin(), image.end(), in);
  ASSERT_TRUE(net->prepare(nullptr, nullptr));
  ASSERT_TRUE(net->run(0));

  // Expected, in double precision.
  int32_t oh, ow;
  std::vector<double> x(image.begin(), image.end());
  x = dw3x3(x, H, W, 3, w0, b0, 1, oh, ow);
  relu(x);
  std::vector<double> y(size_t(H) * W * C);
  // The 1x1 convolution handles each pixel alone. Pixel 2, channel 5 goes to y[2*32+5] = y[69],
  // from x[6..8] and w1[15..17].
  for (size_t p = 0; p < size_t(H) * W; ++p)
    for (int32_t k = 0; k < C; ++k) {
      double v = b1[k];
      for (int32_t c = 0; c < 3; ++c) v += x[p * 3 + c] * w1[size_t(k) * 3 + c];
      y[p * C + k] = v;
    }
  // Each call overwrites oh and ow, so the shape checks below see the 8x8 of the stride-2 call.
  y = dw3x3(y, H, W, C, w2, b2, 1, oh, ow);
  relu(y);
  y = dw3x3(y, H, W, C, w3, b3, 2, oh, ow);
  for (double& v : y) v = v > 0 ? v : 0.1 * v;

  const zai::Tensor& out = net->blobs["out"];
  ASSERT_EQ(uint32_t(oh), out.h);
  ASSERT_EQ(uint32_t(ow), out.w);
  ASSERT_EQ(uint32_t(C), out.c);
  const float* got = net->blobs["out"].fp32;
  ASSERT_NE(nullptr, got);
  // Looser than the single-layer tolerance, because the rounding of four convolutions adds up.
  for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], got[i], 1e-4 * (1.0 + std::fabs(y[i]))) << "element " << i;

  // The three-channel kernel took its Relu over. The register-tiled kernel
  // of the stride-2 layer fuses Relu only, so its LeakyRelu ran as a layer;
  // the SSE kernel of that layer took it over.
  EXPECT_EQ(1, net->findLayer("relu0")->disabled);
  EXPECT_EQ(sse ? 1 : 0, net->findLayer("leaky")->disabled);

  // A second run gives the same output.
  const std::vector<float> first(got, got + y.size());
  // The image is not copied in again, so this also needs the first run to have left the input blob
  // intact.
  ASSERT_TRUE(net->run(0));
  EXPECT_EQ(0, std::memcmp(first.data(), net->blobs["out"].fp32, first.size() * sizeof(float)));
}

INSTANTIATE_TEST_SUITE_P(Paths, DepthwiseNetTest, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "sse" : "native"; });

}  // namespace
