// Depthwise kernels of the two models' paths on the models' layer shapes,
// beside the scalar reference. Each row reports GB and GFLOP per second
// (input, output, weights and bias moved once per call; two flops per tap)
// and states the shape's memory-bandwidth bound: the bytes it must move, the
// time that takes at the DRAM read bandwidth measured at start-up (bound_us)
// and the GFLOP/s that time allows. Shapes that fit in the caches can run
// above that bound.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/aligned_calloc.h"
#include "impl_x86/depthwise/depthwise_kernels.h"
#include "impl_x86/x86_depthwise_conv_64_asm/x86_depthwise_conv_64_asm.h"

namespace {

namespace x86 = ZAI_NS::x86;
namespace ref = ZAI_NS::ref;
using x86::DepthwiseArgs;

// With pads of 1 and a 3x3 window the output side is (size + 2 - 3) / stride + 1, so 128 at stride
// 2 gives 64 and 2 at stride 1 stays 2.
struct Shape {
  const char* name;
  int32_t size, channels, stride;  // square input, 3x3 window, pads 1
};

// Face detector (256x256 input) and landmark model (96x96 crop) layers.
const Shape kShapes[] = {
    {"det_s2_c8_128", 128, 8, 2},   {"det_s1_c16_64", 64, 16, 1},   {"det_s2_c16_64", 64, 16, 2},
    {"det_s1_c32_32", 32, 32, 1},   {"det_s1_c64_32", 32, 64, 1},   {"det_s1_c32_8", 8, 32, 1},
    {"lmk_s2_c192_24", 24, 192, 2}, {"lmk_s1_c240_12", 12, 240, 1}, {"lmk_s1_c480_2", 2, 480, 1},
};

// The order in which a kernel reads its weights. BlockN means groups of N channels with the nine
// taps inside each group; TapMajor means all channels of tap 0, then all of tap 1, and so on.
enum class Weights { Block4, Block8, Block12, Block16, TapMajor };

// One row of the kernel table. The weights field has to match what fn reads, since pack() orders
// the data by it, and accepts keeps fn away from shapes it is not meant for.
struct Kernel {
  const char* name;
  bool (*fn)(const DepthwiseArgs&);
  Weights weights;
  bool avx2;  // needs AVX2+FMA (the register-tiled ones AVX+FMA)
  bool (*accepts)(const Shape&);
};

bool any(const Shape&) { return true; }
bool s1(const Shape& s) { return s.stride == 1; }
bool c8(const Shape& s) { return s.channels % 8 == 0; }
// Among the shapes above just the 192, 240 and 480 channel layers pass, so the 12-channel kernels
// appear only on landmark rows.
bool c12(const Shape& s) { return s.channels % 12 == 0; }
bool c16(const Shape& s) { return s.channels % 16 == 0; }
// Of the current shapes only det_s1_c16_64 passes: the others have stride 2, fewer than 56 rows,
// or both.
bool tile5(const Shape& s) { return c16(s) && s.stride == 1 && s.size >= 56; }
bool s1c8(const Shape& s) { return s1(s) && c8(s); }
bool s1c12(const Shape& s) { return s1(s) && c12(s); }

const Kernel kKernels[] = {
    {"x86DepthwiseKernel3x3Tile4", x86::x86DepthwiseKernel3x3Tile4, Weights::Block16, true, c16},
    {"x86DepthwiseKernel3x3Tile5", x86::x86DepthwiseKernel3x3Tile5, Weights::Block16, true, tile5},
    {"depthwiseKernel3x3s1C16Avx2", x86::depthwiseKernel3x3s1C16Avx2, Weights::Block16, true,
     [](const Shape& s) { return s1(s) && c16(s); }},
    {"depthwiseKernelGeneralC8Avx2", x86::depthwiseKernelGeneralC8Avx2, Weights::Block8, true, c8},
    {"depthwiseKernelGeneralC8Sse", x86::depthwiseKernelGeneralC8Sse, Weights::Block8, false, c8},
    {"depthwiseKernel3x3s1C8Sse", x86::depthwiseKernel3x3s1C8Sse, Weights::Block8, false, s1c8},
    {"depthwiseKernelGeneralC12Sse", x86::depthwiseKernelGeneralC12Sse, Weights::Block12, false, c12},
    {"depthwiseKernel3x3s1C12Sse", x86::depthwiseKernel3x3s1C12Sse, Weights::Block12, false, s1c12},
    {"depthwiseKernelRef", ref::depthwiseKernelRef, Weights::TapMajor, false, any},
};

// Channels per block, where 0 stands for no blocking and sends pack() down its tap-major branch.
int32_t blockOf(Weights w) {
  switch (w) {
    case Weights::Block4:
      return 4;
    case Weights::Block8:
      return 8;
    case Weights::Block12:
      return 12;
    case Weights::Block16:
      return 16;
    case Weights::TapMajor:
      return 0;
  }
  return 0;
}

// Per-channel weights w[c * 9 + tap] into the kernel's order.
std::vector<float> pack(const std::vector<float>& w, int32_t C, Weights order) {
  // In the blocked order, lane j of tap t in block b sits at (b * 9 + t) * B + j. With B = 8,
  // block 1, tap 2, lane 3 is element 91 and holds tap 2 of channel 11, which is w[101].
  const int32_t B = blockOf(order);
  if (B == 0) {
    std::vector<float> p(w.size());
    for (int32_t c = 0; c < C; ++c)
      for (int32_t t = 0; t < 9; ++t) p[size_t(t) * C + c] = w[size_t(c) * 9 + t];
    return p;
  }
  // Rounded up, so leftover channels get a block of their own, and zero-filled, so lanes without a
  // channel hold 0.
  const int32_t nb = (C + B - 1) / B;
  std::vector<float> p(size_t(nb) * 9 * B, 0.0f);
  for (int32_t b = 0; b < nb; ++b) {
    // A last block that would run past the end is moved back to end at C, repeating some channels.
    // C = 20 with B = 16 gives blocks starting at 0 and 4. When C is below B there is nothing to
    // move back over: C = 10 fills lanes 0 to 9 and leaves six zeros.
    const int32_t s = (C >= B && b * B + B > C) ? C - B : b * B;
    for (int32_t t = 0; t < 9; ++t)
      for (int32_t j = 0; j < B && s + j < C; ++j) p[(size_t(b) * 9 + t) * B + j] = w[size_t(s + j) * 9 + t];
  }
  return p;
}

// 64-byte aligned, as the runtime's tensors are.
struct Buffer {
  float* p = nullptr;
  explicit Buffer(size_t n) : p(static_cast<float*>(ZAI_NS::alignedCalloc(n * sizeof(float), 64, -1))) {}
  ~Buffer() { ZAI_NS::alignedFree(p); }
  // The destructor frees p, so a copy would free the same memory twice.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
};

// Set in main before the benchmarks run and only read by run(); while it is 0 the two bound
// counters report 0 instead of dividing by it.
double gDramBytesPerSecond = 0.0;

// Read bandwidth of a buffer far larger than the caches.
double measureDramRead() {
  const size_t n = size_t(64) << 20;  // 256 MB of floats
  Buffer buf(n);
  // One write every 1024 floats, or 4096 bytes, makes the system back each 4 KB page with memory
  // before the clock starts. Otherwise the first pass would also time page faults.
  for (size_t i = 0; i < n; i += 1024) buf.p[i] = 1.0f;
  double best = 0.0;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    // Four separate sums keep the additions from forming one long dependency chain, which would
    // time the adder's latency and not the memory.
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (size_t i = 0; i < n; i += 4) {
      s0 += buf.p[i];
      s1 += buf.p[i + 1];
      s2 += buf.p[i + 2];
      s3 += buf.p[i + 3];
    }
    // Using the sums keeps the compiler from dropping the reads, and it stands before the second
    // clock reading so the loop has to finish first.
    benchmark::DoNotOptimize(s0 + s1 + s2 + s3);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The best of three passes is kept, as other work on the machine can only make a pass slower.
    best = std::max(best, double(n) * sizeof(float) / sec);
  }
  return best;
}

// Both pointers lead into the static tables, which outlive the run. Data is rebuilt from a fixed
// seed on each call, so all kernels of one shape get the same input, bias and per-channel weights,
// and only the weight order differs.
void run(benchmark::State& state, const Kernel* k, const Shape* s) {
  if (k->avx2 && !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))) {
    state.SkipWithError("processor without AVX2 and FMA");
    return;
  }
  const int32_t C = s->channels, H = s->size;
  const int32_t outHW = (H + 2 - 3) / s->stride + 1;
  const size_t inN = size_t(H) * H * C, outN = size_t(outHW) * outHW * C;
  Buffer in(inN), out(outN), bias{static_cast<size_t>(C)};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (size_t i = 0; i < inN; ++i) in.p[i] = dist(rng);
  for (int32_t i = 0; i < C; ++i) bias.p[i] = dist(rng);
  std::vector<float> w(size_t(C) * 9);
  for (float& v : w) v = dist(rng);
  const std::vector<float> packedVec = pack(w, C, k->weights);
  Buffer packed(packedVec.size());
  // Copied out of the vector so that the kernel reads its weights from 64-byte aligned memory,
  // like the other three arrays.
  std::memcpy(packed.p, packedVec.data(), packedVec.size() * sizeof(float));

  DepthwiseArgs a;
  a.input = in.p;
  a.output = out.p;
  a.weight = packed.p;
  a.bias = bias.p;
  a.inH = a.inW = H;
  a.inC = a.outC = a.group = C;
  a.outH = a.outW = outHW;
  a.kernelH = a.kernelW = 3;
  a.padTop = a.padLeft = a.padRight = 1;
  a.strideH = a.strideW = s->stride;
  for (auto _ : state) {
    k->fn(a);
    benchmark::ClobberMemory();
  }
  // Weights are counted as C * 9, not as the packed size, so all kernels of a shape share one
  // figure. For det_s1_c32_8 that is 2048 + 2048 + 288 + 32 = 4416 floats, or 17664 bytes.
  const double bytes = double(inN + outN + size_t(C) * 9 + size_t(C)) * sizeof(float);
  const double flops = 2.0 * double(outN) * 9.0;
  using C_ = benchmark::Counter;
  // These two are amounts per iteration; the flag makes the library multiply them by the iteration
  // count and divide by the time. The bytes and bound counters are plain values and stay as they
  // are.
  state.counters["GB"] = C_(bytes * 1e-9, C_::kIsIterationInvariantRate);
  state.counters["GFLOP"] = C_(flops * 1e-9, C_::kIsIterationInvariantRate);
  state.counters["bytes"] = bytes;
  state.counters["bound_us"] = gDramBytesPerSecond > 0 ? bytes / gDramBytesPerSecond * 1e6 : 0.0;
  // For det_s1_c32_8 the flops are 2 * 2048 * 9 = 36864. At 20 GB/s its 17664 bytes take 0.883 us,
  // which allows about 41.7 GFLOP/s.
  state.counters["bound_GFLOP/s"] = gDramBytesPerSecond > 0 ? flops / (bytes / gDramBytesPerSecond) * 1e-9 : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Measured before any benchmark runs, as run() takes its bounds from this value.
  gDramBytesPerSecond = measureDramRead();
  std::printf("DRAM read bandwidth: %.1f GB/s (bound_us and bound_GFLOP/s assume it)\n", gDramBytesPerSecond * 1e-9);
  // The loops go by reference on purpose: &k and &s must be addresses of the table elements, not
  // of loop copies that are gone when the benchmark runs.
  for (const Shape& s : kShapes)
    for (const Kernel& k : kKernels)
      if (k.accepts(s)) benchmark::RegisterBenchmark((std::string(s.name) + "/" + k.name).c_str(), run, &k, &s);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
