// The convolution kernels the two compiled-in models reach, each on a
// representative layer of those models, beside the plain reference kernel
// on the same layer. Reports GFLOP/s and the fraction of one core's FMA peak,
// measured by a tight loop of independent fused multiply-adds; the SSE
// kernels the same layers get without AVX2+FMA are measured against it too.

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "core/cpu_info.h"
#include "fma_peak.h"
#include "core/layer_desc.h"
#include "core/tensor_map.h"
#include "impl_x86/conv/conv_selection.h"
#include "operators/conv.h"
#include "operators/conv_kernel_forms.h"

namespace {

using namespace ZAI_NS;
using K = x86::ConvKernelId;

// The lambda hands the support code this library's own processor check. The result divides the
// rate in runKernel, which gets that far only after the same check has passed.
double peakFlops() {
  return bench_support::peakFlops([] { return hasAvx2Fma(); });
}

// Kernel, stride and pad are square: one pad value serves all four sides. For example {128, 128,
// 16, 32, 3, 1, 2} is a 128x128 input of 16 channels under a 3x3 window, giving (128 + 2 - 3) / 2
// + 1 = 64 rows and columns of 32 channels.
struct Shape {
  int inH, inW, inC, outC, k, pad, stride;
};

// One layer built from a record, with random data.
class BenchLayer {
 public:
  explicit BenchLayer(const Shape& s) {
    // The fixed seed makes the data identical whenever a layer of the same shape is built, so a
    // kernel and its "/ref" row work on equal inputs and weights.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    LayerDesc desc{};
    desc.name = "conv";
    desc.type = "Conv";
    // The record keeps the kernel size at 0 and 1, the four pads at 2 to 5 and the strides at 6
    // and 7.
    desc.params[0] = desc.params[1] = s.k;
    for (int i = 2; i < 6; ++i) desc.params[i] = s.pad;
    desc.params[6] = desc.params[7] = s.stride;
    desc.blobs[0] = "in";
    desc.blobs[1] = "out";
    desc.weights[0] = "w";
    desc.weights[1] = "b";
    Tensor& in = blobs_["in"];
    in.setShape(1, uint32_t(s.inH), uint32_t(s.inW), uint32_t(s.inC));
    float* x = in.fp32Data(0);
    for (uint32_t i = 0; i < in.count; ++i) x[i] = d(rng);
    Tensor& w = weights_["w"];
    w.setShape(uint32_t(s.outC), uint32_t(s.k), uint32_t(s.k), uint32_t(s.inC));
    // The layout code is set before fp32Data(1) asks for that same code, so the random values are
    // written as layout 1 data and a kernel that wants another order has to repack them.
    w.layout = 1;
    float* wd = w.fp32Data(1);
    for (uint32_t i = 0; i < w.count; ++i) wd[i] = d(rng);
    Tensor& b = weights_["b"];
    b.setShape(1, 1, 1, uint32_t(s.outC));
    float* bd = b.fp32Data(0);
    for (int i = 0; i < s.outC; ++i) bd[i] = d(rng);
    // The layer is given the addresses of both maps, so the input and the weights are filled in
    // before reshape() looks at them.
    layer_ = std::make_unique<x86::Conv>(desc, &blobs_, &weights_);
    ok_ = layer_->reshape();
  }
  bool ok() const { return ok_; }
  x86::Conv& layer() { return *layer_; }

 private:
  // Declared ahead of layer_ so that the layer is destroyed first, while the maps it points to
  // still exist. Moving a BenchLayer would leave the layer pointing at the old object's maps.
  TensorMap blobs_, weights_;
  std::unique_ptr<x86::Conv> layer_;
  bool ok_ = false;
};

// Runs the kernel once untimed, then times the loop with its own clock, because the rate is needed
// as a plain number to divide by the peak.
void runKernel(benchmark::State& state, K id, Shape shape) {
  BenchLayer l(shape);
  // The processor check holds for the SSE rows too, since their rate is also given as a fraction
  // of the fused multiply-add peak.
  if (!l.ok() || !hasAvx2Fma()) {
    state.SkipWithError("layer refused or no AVX2+FMA");
    return;
  }
  if (!x86::runConvKernel(l.layer(), id)) {  // packs the weights
    state.SkipWithError("kernel failed");
    return;
  }
  const double flops = double(l.layer().flops);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(x86::runConvKernel(l.layer(), id));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // With 2e6 flops per call, 1000 iterations in 0.05 s give 4e10, shown as GFLOPs = 40; against a
  // peak of 1e11 the peak counter reads 0.4.
  const double rate = flops * double(state.iterations()) / seconds;
  state.counters["GFLOPs"] = rate / 1e9;
  state.counters["peak"] = rate / peakFlops();
  state.SetLabel(x86::convKernelName(id));
}

struct Entry {
  const char* name;
  K id;
  Shape shape;
};

// The same layer name may stand in several rows, as 1x1_32to32_32x32 does; registerAll puts the
// kernel's name in front, and that keeps the benchmark names apart. A new row needs a kernel and
// name pair that is not in the table yet.
const Entry kEntries[] = {
    {"1x1_32to32_32x32", K::kX86ConvKernel1x1Oc32, {32, 32, 32, 32, 1, 0, 1}},
    {"1x1_96to192_6x6", K::kX86ConvKernel1x1Oc32, {6, 6, 96, 192, 1, 0, 1}},
    {"1x1_32to16_64x64", K::kX86ConvKernel1x1Oc16, {64, 64, 32, 16, 1, 0, 1}},
    {"1x1_32to10_32x32", K::kX86ConvKernel1x1Oc16, {32, 32, 32, 10, 1, 0, 1}},
    {"1x1_40to240_12x12", K::kX86ConvKernel1x1Oc24, {12, 12, 40, 240, 1, 0, 1}},
    {"1x1_32to32_32x32", K::kConvKernel1x1Oc16Avx2, {32, 32, 32, 32, 1, 0, 1}},
    {"1x1_32to1_32x32", K::kConvKernelOc1Avx2, {32, 32, 32, 1, 1, 0, 1}},
    {"1x1_32to4_32x32", K::kConvKernel1x1Oc4Sse, {32, 32, 32, 4, 1, 0, 1}},
    {"1x1_32to4_32x32", K::kX86ConvKernel1x1Oc4, {32, 32, 32, 4, 1, 0, 1}},
    {"3x3s2_16to32_128x128", K::kConvKernelGeneralOc16Avx2, {128, 128, 16, 32, 3, 1, 2}},
    {"3x3s2_3to8_256x256", K::kConvKernel3x3s2In3Oc8Avx2, {256, 256, 3, 8, 3, 1, 2}},
    {"3x3s2_3to32_96x96", K::kX86ConvKernelFirstLayerOc16, {96, 96, 3, 32, 3, 1, 2}},
    {"3x3s2_16to32_48x48", K::kX86ConvKernel3x3s2Oc16, {48, 48, 16, 32, 3, 1, 2}},
    {"3x3s1_16to16_64x64", K::kConvKernel3x3s1Oc16Avx2, {64, 64, 16, 16, 3, 1, 1}},
    {"1x1_320to3_6x6", K::kConvKernelGeneralOc4Sse, {6, 6, 320, 3, 1, 0, 1}},
    // What the same layers get on a processor without AVX2+FMA.
    {"1x1_32to32_32x32", K::kConvKernel1x1Oc8Sse, {32, 32, 32, 32, 1, 0, 1}},
    {"1x1_40to240_12x12", K::kConvKernel1x1Oc12Sse, {12, 12, 40, 240, 1, 0, 1}},
    {"1x1_32to1_32x32", K::kConvKernelOc1Sse, {32, 32, 32, 1, 1, 0, 1}},
    {"3x3s2_3to8_256x256", K::kConvKernel3x3s2In3Oc8Sse, {256, 256, 3, 8, 3, 1, 2}},
    {"3x3s2_3to32_96x96", K::kConvKernel3x3s2In3Oc8Sse, {96, 96, 3, 32, 3, 1, 2}},
    {"3x3s2_16to32_128x128", K::kConvKernelGeneralOc8Sse, {128, 128, 16, 32, 3, 1, 2}},
    {"3x3s1_16to16_64x64", K::kConvKernel3x3s1Oc8Sse, {64, 64, 16, 16, 3, 1, 1}},
};

void registerAll() {
  for (const Entry& e : kEntries) {
    // The library copies the name and the arguments at registration, so the temporary strings may
    // die at the end of the loop body.
    const std::string base = std::string(x86::convKernelName(e.id)) + "/" + e.name;
    benchmark::RegisterBenchmark(base.c_str(), runKernel, e.id, e.shape);
    benchmark::RegisterBenchmark((base + "/ref").c_str(), runKernel, K::kConvKernelRef, e.shape);
  }
}

}  // namespace

// Registration has to come before RunSpecifiedBenchmarks, which runs just what is registered by
// then. Flags are parsed first, and an unknown one ends the program with status 1.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (hasAvx2Fma()) std::printf("one-core FMA peak: %.1f GFLOP/s\n", peakFlops() / 1e9);
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
