// DepthwiseConv as a layer: creation, the kernel each CPU path runs (seen by
// comparing the layer's output bit for bit with that kernel run directly), the
// fused-activation flags, and refused records. Tensors use exact-sized
// borrowed buffers, as a planner arena would hand out, so a read or write past
// a tensor shows under ASan; outputs start as NaN.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/cpu_info.h"
#include "core/layer_desc.h"
#include "depthwise_kernel_table.h"
#include "operators/activation.h"
#include "operators/depthwise_conv.h"
// Last: its x86::RunEnv would otherwise shadow RunEnv in the operator headers.
#include "core/x86_run_env.h"

namespace {

using namespace dwtest;
using ZAI_NS::Layer;
using ZAI_NS::LayerDesc;
using ZAI_NS::Tensor;
using ZAI_NS::TensorMap;

// One depthwise layer with an optional in-place activation behind it.
struct Rig {
  // Declared ahead of the layers, so destroyed after them: create() is handed pointers to the maps
  // and records, and the tensors point into the vectors, which must not be resized once the
  // constructor has run.
  TensorMap blobs, weights;
  LayerDesc convDesc{}, actDesc{};
  std::vector<float> input, weightNchw, weightPerChannel, bias, output;
  std::unique_ptr<Layer> conv, act;
  ZAI_NS::x86::RunEnv env;

  // Builds the records and tensors, then the layers. The default groupParam of -100 means "use
  // g.group"; it lies apart from the 0 and negative counts that tests pass on purpose. conv stays
  // null when creation is refused, and then no activation is built either.
  explicit Rig(const Geometry& g, int32_t actKind = 0, float alpha = 0.0f, bool withBias = true,
               int32_t groupParam = -100) {
    input = randomVector(size_t(g.inH) * g.inW * g.inC, 41);
    weightPerChannel = randomVector(size_t(g.outC) * g.kH * g.kW * g.icpg(), 42);
    bias = randomVector(size_t(g.outC), 43);
    // The records store weights as N-C-H-W.
    weightNchw.resize(weightPerChannel.size());
    const int32_t icpg = g.icpg();
    // Moves the channel index from innermost to just behind k. With icpg 2 and a 3x3 kernel, k=1,
    // ky=0, kx=1, c=1 is read from ((1*3+0)*3+1)*2+1 = 21 and written to ((1*2+1)*3+0)*3+1 = 28.
    // With icpg 1 both indices agree and this is a plain copy.
    for (int32_t k = 0; k < g.outC; ++k)
      for (int32_t ky = 0; ky < g.kH; ++ky)
        for (int32_t kx = 0; kx < g.kW; ++kx)
          for (int32_t c = 0; c < icpg; ++c)
            weightNchw[((size_t(k) * icpg + c) * g.kH + ky) * g.kW + kx] =
                weightPerChannel[((size_t(k) * g.kH + ky) * g.kW + kx) * icpg + c];
    Tensor& in = blobs["in"];
    in.setShape(1, g.inH, g.inW, g.inC);
    in.setFloatData(input.data(), true);
    Tensor& w = weights["w"];
    // The shape is given as outputs, height, width, channels even though the data is
    // channel-first; layout 1 goes with that data order.
    w.setShape(g.outC, g.kH, g.kW, icpg);
    w.layout = 1;
    w.setFloatData(weightNchw.data(), true);
    Tensor& b = weights["b"];
    b.setShape(1, 1, 1, g.outC);
    b.setFloatData(bias.data(), true);
    output.assign(size_t(g.outH()) * g.outW() * g.outC, std::numeric_limits<float>::quiet_NaN());
    Tensor& out = blobs["out"];
    // Only the buffer is set here, not a shape. Its size comes from Geometry::outH() and outW(),
    // so the layer has to arrive at the same output size.
    out.setFloatData(output.data(), true);

    convDesc.name = "dw";
    convDesc.type = "DepthwiseConv";
    // Width comes before height in the record, and left/right pads before top/bottom, while
    // Geometry lists height first. Swapping a pair would go unnoticed by the square, evenly padded
    // cases.
    const int32_t p[] = {
        g.kW, g.kH, g.padL, g.padR, g.padT, g.padB, g.sW, g.sH, g.dW, g.dH, groupParam == -100 ? g.group : groupParam};
    std::memcpy(convDesc.params, p, sizeof p);
    convDesc.blobs[0] = "in";
    convDesc.blobs[1] = "out";
    convDesc.weights[0] = "w";
    // The "b" tensor is in the map either way; leaving its name out of the record is what makes
    // the layer run without a bias.
    if (withBias) convDesc.weights[1] = "b";
    conv.reset(ZAI_NS::x86::DepthwiseConv::create(&convDesc, &blobs, &weights));
    // Both blobs name the convolution's output, which makes the activation in place. The tests
    // never run this layer themselves; they only read the flags the convolution sets on it.
    if (conv != nullptr && actKind != 0) {
      actDesc.name = "act";
      actDesc.type = "Activation";
      actDesc.params[0] = actKind;
      actDesc.setFloatParam(16, alpha);
      actDesc.blobs[0] = "out";
      actDesc.blobs[1] = "out";
      act.reset(ZAI_NS::x86::Activation::create(&actDesc, &blobs, &weights));
    }
  }
};

// The first four differ in processor features. Fp16 keeps the full processor and changes the run
// environment instead.
enum class Path { Avx2, AvxFmaOnly, NoFma, Sse, Fp16 };

// The processor each path pretends to be (features only ever removed).
std::unique_ptr<ZAI_NS::ScopedCpuFeatureMask> maskFor(Path path) {
  // A true member takes that feature away, so Avx2 leaves the mask empty. The features stay hidden
  // for as long as the returned object lives.
  ZAI_NS::ScopedCpuFeatureMask::Mask m;
  if (path == Path::AvxFmaOnly) m.avx2 = true;
  if (path == Path::NoFma) m.fma = true;
  if (path == Path::Sse) m.avx = true;
  return std::make_unique<ZAI_NS::ScopedCpuFeatureMask>(m);
}

// One geometry and the kernel name expected on each path. The names are looked up with findKernel,
// so they must match the kernel table exactly.
struct LayerCase {
  const char* name;
  Geometry g;
  const char* avx2;        // AVX2+FMA processor
  const char* avxFmaOnly;  // AVX and FMA without AVX2
  const char* sse;         // no AVX, or AVX2 without FMA
  const char* fp16;        // AVX2+FMA processor, 16-bit environment
};

//                      inH inW inC outC grp kH kW pT pB pL pR sH sW dH dW
const LayerCase kLayerCases[] = {
    {"dw3x3s1_c32_w56",
     {4, 56, 32, 32, 32, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "x86DepthwiseKernel3x3Tile5",
     "x86DepthwiseKernel3x3Tile5",
     "depthwiseKernel3x3s1C8Sse",
     "x86DepthwiseKernel3x3Tile5"},
    {"dw3x3s1_c32_w32",
     {8, 32, 32, 32, 32, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "x86DepthwiseKernel3x3Tile4",
     "x86DepthwiseKernel3x3Tile4",
     "depthwiseKernel3x3s1C8Sse",
     "x86DepthwiseKernel3x3Tile4"},
    {"dw3x3s2_c32",
     {9, 15, 32, 32, 32, 3, 3, 1, 1, 1, 1, 2, 2, 1, 1},
     "x86DepthwiseKernel3x3Tile4",
     "x86DepthwiseKernel3x3Tile4",
     "depthwiseKernelGeneralC8Sse",
     "x86DepthwiseKernel3x3Tile4"},
    {"dw3x3s2_c8",
     {16, 16, 8, 8, 8, 3, 3, 1, 1, 1, 1, 2, 2, 1, 1},
     "depthwiseKernelGeneralC8Avx2",
     "depthwiseKernelGeneralC8Sse",
     "depthwiseKernelGeneralC8Sse",
     "depthwiseKernelGeneralC8Sse"},
    {"dw3x3s1_c24",
     {6, 10, 24, 24, 24, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "depthwiseKernel3x3s1C8Avx2",
     "depthwiseKernel3x3s1C12Sse",
     "depthwiseKernel3x3s1C12Sse",
     "depthwiseKernel3x3s1C12Sse"},
    {"dw3x3s1_c3_noRightPad",
     {5, 9, 3, 3, 3, 3, 3, 1, 1, 1, 0, 1, 1, 1, 1},
     "depthwiseKernel3x3s1C4Sse",
     "depthwiseKernel3x3s1C4Sse",
     "depthwiseKernel3x3s1C4Sse",
     "depthwiseKernel3x3s1C4Sse"},
    {"dw3x3s1_c20",
     {5, 9, 20, 20, 20, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "depthwiseKernel3x3s1C8Sse",
     "depthwiseKernel3x3s1C8Sse",
     "depthwiseKernel3x3s1C8Sse",
     "depthwiseKernel3x3s1C8Sse"},
    {"dw3x3s1_c2",
     {5, 6, 2, 2, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "depthwiseKernelRef",
     "depthwiseKernelRef",
     "depthwiseKernelRef",
     "depthwiseKernelRef"},
    {"dw5x5s1_c16",
     {7, 9, 16, 16, 16, 5, 5, 2, 2, 2, 2, 1, 1, 1, 1},
     "depthwiseKernelGeneralC16Avx2",
     "depthwiseKernelGeneralC8Sse",
     "depthwiseKernelGeneralC8Sse",
     "depthwiseKernelGeneralC8Sse"},
    {"dw3x3s3_c16",
     {10, 13, 16, 16, 16, 3, 3, 1, 1, 1, 1, 3, 3, 1, 1},
     "depthwiseKernelGeneralC16Avx2",
     "depthwiseKernelGeneralC8Sse",
     "depthwiseKernelGeneralC8Sse",
     "depthwiseKernelGeneralC8Sse"},
    {"dw3x3_d2_c16",
     {5, 5, 16, 16, 16, 3, 3, 2, 2, 2, 2, 1, 1, 2, 2},
     "depthwiseKernelDilated",
     "depthwiseKernelDilated",
     "depthwiseKernelDilated",
     "depthwiseKernelDilated"},
    {"grouped_64_g4",
     {5, 12, 64, 64, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "groupConvKernelOc16Avx2",
     "groupConvKernelOc8Sse",
     "groupConvKernelOc8Sse",
     "groupConvKernelOc8Sse"},
    {"grouped_ocpg6_icpg8",
     {5, 14, 16, 12, 2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "groupConvKernelIc8Avx2",
     "groupConvKernelIc4Sse",
     "groupConvKernelIc4Sse",
     "groupConvKernelIc4Sse"},
    {"grouped_d2",
     {6, 13, 16, 12, 2, 3, 3, 2, 2, 2, 2, 1, 1, 2, 2},
     "groupConvKernelRef",
     "groupConvKernelRef",
     "groupConvKernelRef",
     "groupConvKernelRef"},
    {"group_eq_oc_icpg2",
     {4, 7, 16, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
     "groupConvKernelRef",
     "groupConvKernelRef",
     "groupConvKernelRef",
     "groupConvKernelRef"},
};

// layer points into kLayerCases, which has static storage, so the cases stay valid after
// pathCases() returns.
struct PathCase {
  const LayerCase* layer;
  Path path;
  int32_t actKind;
};

std::vector<PathCase> pathCases() {
  std::vector<PathCase> cases;
  // Kind 0 builds no activation layer, and the oracles compute 1, 2 and 6 and pass 5 through
  // unchanged. The index shifts by one per row: the first row gives Avx2 kind 0 and Fp16 kind 5,
  // the second gives them 1 and 0. Five paths and five kinds keep the rotation complete within a
  // row.
  const int32_t kinds[] = {0, 1, 2, 6, 5};
  int32_t row = 0;
  for (const LayerCase& c : kLayerCases) {
    int32_t path = 0;
    // Each row meets every activation kind on some path.
    for (Path p : {Path::Avx2, Path::AvxFmaOnly, Path::NoFma, Path::Sse, Path::Fp16})
      cases.push_back({&c, p, kinds[(row + path++) % 5]});
    ++row;
  }
  return cases;
}

const char* pathName(Path p) {
  switch (p) {
    case Path::Avx2:
      return "avx2";
    case Path::AvxFmaOnly:
      return "avxFmaOnly";
    case Path::NoFma:
      return "noFma";
    case Path::Sse:
      return "sse";
    case Path::Fp16:
      return "fp16";
  }
  return "";
}

// NoFma and Sse share a column: without FMA, the layer is expected to pick the SSE kernel even
// though AVX2 is still there.
const char* expectedKernel(const PathCase& c) {
  switch (c.path) {
    case Path::Avx2:
      return c.layer->avx2;
    case Path::AvxFmaOnly:
      return c.layer->avxFmaOnly;
    case Path::NoFma:
      return c.layer->sse;
    case Path::Sse:
      return c.layer->sse;
    case Path::Fp16:
      return c.layer->fp16;
  }
  return "";
}

// googletest finds this by argument-dependent lookup and names the case in failure messages
// instead of dumping the struct's bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.layer->name << " " << pathName(c.path); }

class DepthwiseLayerTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DepthwiseLayerTest, RunsTheSelectedKernel) {
  const PathCase& c = GetParam();
  const Geometry& g = c.layer->g;
  // Looked up before the skip, so a misspelt name in the table fails on every machine.
  const Kernel* k = findKernel(expectedKernel(c));
  ASSERT_NE(nullptr, k);
  if (!haveAvx2()) GTEST_SKIP() << "the paths are made by removing features from an AVX2+FMA processor";
  // One value serves as the upper bound for kind 2 and as the slope for kind 6.
  const float alpha = c.actKind == 2 ? 0.5f : 0.1f;
  Rig rig(g, c.actKind, alpha);
  ASSERT_NE(nullptr, rig.conv);
  // Prepared with all features visible and before fp16Mode is set, so forward() has to follow the
  // path's features for the expected kernel to run.
  ASSERT_TRUE(rig.conv->prepare(&rig.env));
  rig.env.fp16Mode = c.path == Path::Fp16 ? 1 : 0;
  {
    // The mask ends with this block, because the direct kernel call below needs the real features
    // back.
    const auto mask = maskFor(c.path == Path::Fp16 ? Path::Avx2 : c.path);
    ASSERT_TRUE(rig.conv->forward(&rig.env));
  }

  // Which flag the kernel sets on the follower, if it takes it over.
  const bool fused = c.actKind != 0 && fuses(*k, c.actKind);
  if (rig.act != nullptr) {
    // Tiled kernels report a fused activation through applied, the others through disabled.
    // Without fusion both flags must stay 0.
    const bool tiled = k->family == Family::Tile4 || k->family == Family::Tile5;
    EXPECT_EQ(fused && tiled ? 1 : 0, rig.act->applied);
    EXPECT_EQ(fused && !tiled ? 1 : 0, rig.act->disabled);
  }

  // The same kernel run directly on the test's packing of the same weights.
  FusedActivation act;
  act.kind = c.actKind;
  act.boundedReluMax = alpha;
  act.leakySlope = alpha;
  DepthwiseArgs a = makeArgs(g);
  // Kept in a named vector because a.weight points into it until the kernel has run.
  const std::vector<float> packed = packFor(*k, g, rig.weightPerChannel);
  a.input = rig.input.data();
  a.weight = packed.data();
  a.bias = rig.bias.data();
  // If the kernel did not fuse, rig.output holds the plain convolution, as the activation layer
  // was not run, so the reference must leave the activation out too.
  a.act = fused ? &act : nullptr;
  std::vector<float> direct(rig.output.size(), std::numeric_limits<float>::quiet_NaN());
  a.output = direct.data();
  ASSERT_TRUE(k->fn(a));
  // Compares bits, so even 0 and -0 differ. An element that both runs left as NaN would pass here,
  // but the tolerance check below fails on NaN.
  EXPECT_EQ(0, std::memcmp(direct.data(), rig.output.data(), direct.size() * sizeof(float)))
      << "the layer did not compute what " << k->name << " computes";

  // Independent of the kernels, so it also catches an error shared by the layer and the direct
  // run. The tolerance grows with the sum of the terms' magnitudes, since cancellation can leave a
  // small result with a larger rounding error: magnitudes adding up to 9 allow 1e-4.
  const Oracle naive = naiveOracle(g, rig.input, rig.weightPerChannel, rig.bias.data(), fused ? &act : nullptr);
  for (size_t i = 0; i < rig.output.size(); ++i)
    ASSERT_NEAR(naive.value[i], rig.output[i], 1e-5 * (1.0 + naive.scale[i])) << "element " << i;
}

// Test names must be unique, which holds because each row and path pair occurs once. The first row
// gives "dw3x3s1_c32_w56_avx2" and "dw3x3s1_c32_w56_avxFmaOnly_act1".
INSTANTIATE_TEST_SUITE_P(Table, DepthwiseLayerTest, ::testing::ValuesIn(pathCases()), [](const auto& row) {
  std::string s = std::string(row.param.layer->name) + "_" + pathName(row.param.path);
  if (row.param.actKind) s += "_act" + std::to_string(row.param.actKind);
  return s;
});

// The flag set by the first run is still up when the second starts. A layer that took it to mean
// "already handled" would skip the Relu and leave negative values.
TEST(DepthwiseLayer, FusesAgainOnEveryRun) {
  const Geometry g = {6, 10, 24, 24, 24, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  Rig rig(g, 1);
  ASSERT_NE(nullptr, rig.act);
  ASSERT_TRUE(rig.conv->prepare(&rig.env));
  ASSERT_TRUE(rig.conv->forward(&rig.env));
  const std::vector<float> first = rig.output;
  // Overwrites in place, so the tensor's pointer stays valid, and -1 exposes any element the
  // second run does not write or clamp.
  std::fill(rig.output.begin(), rig.output.end(), -1.0f);
  ASSERT_TRUE(rig.conv->forward(&rig.env));
  EXPECT_EQ(0, std::memcmp(first.data(), rig.output.data(), first.size() * sizeof(float)));
  for (float v : rig.output) ASSERT_GE(v, 0.0f);
  EXPECT_EQ(1, rig.act->disabled);
}

TEST(DepthwiseLayer, WithoutBiasStartsFromZero) {
  const Geometry g = {5, 9, 16, 16, 16, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  // No skip is needed: masks only remove features, and the check is against the oracle, not a
  // named kernel.
  for (Path p : {Path::Avx2, Path::Sse}) {
    SCOPED_TRACE(pathName(p));
    Rig rig(g, 0, 0.0f, false);
    ASSERT_TRUE(rig.conv->prepare(&rig.env));
    {
      const auto mask = maskFor(p);
      ASSERT_TRUE(rig.conv->forward(&rig.env));
    }
    const Oracle naive = naiveOracle(g, rig.input, rig.weightPerChannel, nullptr, nullptr);
    for (size_t i = 0; i < rig.output.size(); ++i)
      ASSERT_NEAR(naive.value[i], rig.output[i], 1e-5 * (1.0 + naive.scale[i])) << "element " << i;
  }
}

TEST(DepthwiseLayer, CreationTakesOrRefusesTheGroupCount) {
  const Geometry g = {4, 4, 8, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  // Zero is stored as one group; otherwise the count must be positive and divide the 8 channels.
  // The weights stay shaped for 8 groups in each row, so these layers are only created, never run.
  const struct {
    int32_t param;
    bool created;
    int32_t group;
  } rows[] = {{0, true, 1}, {8, true, 8}, {2, true, 2}, {-1, false, 0}, {-8, false, 0}, {3, false, 0}, {16, false, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.param);
    Rig rig(g, 0, 0.0f, true, r.param);
    ASSERT_EQ(r.created, rig.conv != nullptr);
    if (r.created) {
      EXPECT_EQ(r.group, static_cast<ZAI_NS::core::DepthwiseConv*>(rig.conv.get())->group);
    }
  }
}

// Input channels that the group count does not divide: prepare and forward
// refuse, and the output stays as it was.
TEST(DepthwiseLayer, RefusesInputChannelsTheGroupsDoNotSplit) {
  const Geometry g = {4, 4, 8, 8, 8, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1};
  Rig rig(g);
  ASSERT_NE(nullptr, rig.conv);
  // Changed after creation, which saw a valid shape, so the refusal has to come later: 7 channels
  // do not split into 8 groups.
  rig.blobs["in"].setShape(1, 4, 4, 7);
  EXPECT_FALSE(rig.conv->prepare(&rig.env));
  // Called although prepare() failed, so forward() must make the check itself. The NaN fill then
  // shows that nothing was written.
  EXPECT_FALSE(rig.conv->forward(&rig.env));
  for (float v : rig.output) ASSERT_TRUE(std::isnan(v));
}

}  // namespace
