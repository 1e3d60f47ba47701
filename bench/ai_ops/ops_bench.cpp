// Activation and BinaryOp kernels on 1M floats per instruction-set tier, in
// GB/s of bytes read plus written, beside memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/cpu_info.h"
#include "impl_x86/activation/activation_kernels.h"
#include "impl_x86/binary/binary_kernels.h"

namespace zai = ZAI_NS;

namespace {

// 4 MiB per float array.
constexpr size_t kCount = 1 << 20;

// The same seed gives the same array, so all tiers of a kernel see equal input. The range -4 to 4
// covers both signs and passes the points at -3 and 3 where 0.166666672 * x + 0.5 reaches 0 and 1;
// it stays below the bound of 6 set in runActivation.
std::vector<float> data(uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    std::vector<float> v(kCount);
    for (float& x : v) x = dist(gen);
    return v;
}

// Call it after the timed loop, when the iteration count is final. kIsRate divides by the elapsed
// time: 8 388 608 bytes over 1000 iterations in one second show as 8.39 GB/s, with a GB of 1e9
// bytes.
void reportRate(benchmark::State& state, double bytesPerIteration) {
    state.counters["GB/s"] = benchmark::Counter(bytesPerIteration * static_cast<double>(state.iterations()) * 1e-9,
                                                benchmark::Counter::kIsRate);
}

// Tier 2 is AVX2 with FMA, tier 1 is AVX, and tier 0 needs no check. The tier given with a kernel
// must cover the instructions it uses, because this test alone keeps it from running on a
// processor that lacks them.
bool usable(int tier) {
    if (tier == 2) return zai::hasAvx2Fma();
    if (tier == 1) return zai::hasAvx();
    return true;
}

// Copies of one array: the bound for the activation kernels (one read, one
// write); memcpy of two arrays' worth bounds the binary kernels.
void BM_Memcpy(benchmark::State& state) {
    const size_t n = kCount * static_cast<size_t>(state.range(0));
    // Both vectors are filled on construction, so their pages are already in place when the loop
    // starts.
    std::vector<float> src(n, 1.0f), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Each float is counted once as read and once as written: 8 388 608 bytes for one array, 16
    // 777 216 for two.
    reportRate(state, 2.0 * static_cast<double>(n) * sizeof(float));
}
BENCHMARK(BM_Memcpy)->ArgName("arrays")->Arg(1)->Arg(2);

using ActivationKernel = bool (*)(const zai::ActivationParams&, const float*, float*, size_t);

// Shared body of the activation benchmarks. The tier is tested before anything is allocated or
// called, and the input is read only, so all iterations do the same work.
void runActivation(benchmark::State& state, ActivationKernel kernel, int tier, int32_t kind) {
    if (!usable(tier)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    const std::vector<float> in = data(1);
    std::vector<float> out(kCount);
    zai::ActivationParams p;
    p.kind = kind;
    // The parameters are set for all kinds at once, so the kind argument is the only thing that
    // changes between rows of one kernel.
    p.boundedReluMax = 6.0f;
    p.leakySlope = 0.1f;
    p.hardSigmoidAlpha = 0.166666672f;
    p.hardSigmoidBeta = 0.5f;
    for (auto _ : state) {
        kernel(p, in.data(), out.data(), kCount);
        // Passing the pointer out and then clobbering memory makes the compiler treat the output
        // as read, so the stores cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportRate(state, 2.0 * kCount * sizeof(float));
}

void BM_ActivationGenericSse(benchmark::State& s) {
    // The kind comes from the benchmark's argument, while the tier is fixed here beside the kernel
    // it belongs to.
    runActivation(s, zai::x86::activationKernelSse, 0, static_cast<int32_t>(s.range(0)));
}
void BM_ActivationGenericAvx2(benchmark::State& s) {
    runActivation(s, zai::x86::activationKernelAvx2, 2, static_cast<int32_t>(s.range(0)));
}
void BM_SigmoidSse(benchmark::State& s) {
    runActivation(s, zai::x86::sigmoidSwishKernelSse, 0, static_cast<int32_t>(s.range(0)));
}
void BM_SigmoidAvx(benchmark::State& s) {
    runActivation(s, zai::x86::sigmoidSwishKernelAvx, 1, static_cast<int32_t>(s.range(0)));
}
void BM_SigmoidAvx2(benchmark::State& s) {
    runActivation(s, zai::x86::sigmoidSwishKernelAvx2, 2, static_cast<int32_t>(s.range(0)));
}

// Kinds: 1 Relu, 2 BoundedRelu, 5 Sigmoid, 6 LeakyRelu, 7 Swish, 8 HardSigmoid, 9 HardSwish.
BENCHMARK(BM_ActivationGenericSse)->ArgName("kind")->Arg(1)->Arg(2)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Arg(9);
BENCHMARK(BM_ActivationGenericAvx2)->ArgName("kind")->Arg(1)->Arg(2)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Arg(9);
// Registered for 5 and 7 only, the two kinds this kernel is timed on; the generic rows above
// include the same kinds, so the two can be compared.
BENCHMARK(BM_SigmoidSse)->ArgName("kind")->Arg(5)->Arg(7);
BENCHMARK(BM_SigmoidAvx)->ArgName("kind")->Arg(5)->Arg(7);
BENCHMARK(BM_SigmoidAvx2)->ArgName("kind")->Arg(5)->Arg(7);

using BinaryKernel = bool (*)(const zai::BinaryArgs&);

// Counterpart of runActivation for two inputs. The kind is taken from the argument here and not by
// the wrappers.
void runBinary(benchmark::State& state, BinaryKernel kernel, int tier) {
    if (!usable(tier)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    // Different seeds, so the operands are not the same array twice.
    const std::vector<float> a = data(2), b = data(3);
    std::vector<float> out(kCount);
    zai::BinaryArgs x;
    x.kind = static_cast<int32_t>(state.range(0));
    x.a = a.data();
    x.b = b.data();
    x.out = out.data();
    x.count = kCount;
    // Equal extents for both inputs and the output, so nothing is broadcast.
    x.ea = x.eb = x.eo = {1, static_cast<int32_t>(kCount / 48), 48};
    for (auto _ : state) {
        kernel(x);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Two arrays read and one written, 12 582 912 bytes per call, against the 16 777 216 that the
    // two-array memcpy moves.
    reportRate(state, 3.0 * kCount * sizeof(float));
}

void BM_BinarySameShapeSse(benchmark::State& s) { runBinary(s, zai::x86::binaryKernelSameShapeSse, 0); }
void BM_BinarySameShapeSse8(benchmark::State& s) { runBinary(s, zai::x86::binaryKernelSameShapeSse8, 0); }
void BM_BinarySameShapeSse12(benchmark::State& s) { runBinary(s, zai::x86::binaryKernelSameShapeSse12, 0); }
// The only binary kernel here with a tier check; the three SSE ones run at tier 0.
void BM_BinarySameShapeAvx2(benchmark::State& s) { runBinary(s, zai::x86::binaryKernelSameShapeAvx2, 2); }

// Kinds: 0 Add, 2 Mul, 3 Div.
BENCHMARK(BM_BinarySameShapeSse)->ArgName("kind")->Arg(0)->Arg(2)->Arg(3);
BENCHMARK(BM_BinarySameShapeSse8)->ArgName("kind")->Arg(0)->Arg(2)->Arg(3);
BENCHMARK(BM_BinarySameShapeSse12)->ArgName("kind")->Arg(0)->Arg(2)->Arg(3);
BENCHMARK(BM_BinarySameShapeAvx2)->ArgName("kind")->Arg(0)->Arg(2)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
