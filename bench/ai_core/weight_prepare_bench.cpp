// Half-to-float conversion and weight packing of a 1 MB half-precision weight
// set, with the F16C path and with the scalar path.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/cpu_info.h"
#include "core/element_convert.h"
#include "core/tensor.h"

namespace zai = ZAI_NS;

namespace {

// 256 x 3 x 3 x 228 halves: 1 050 624 bytes.
constexpr uint32_t kN = 256, kH = 3, kW = 3, kC = 228;
// 525 312 elements. The first factor is widened to size_t so the whole product is computed in that
// type.
constexpr size_t kCount = static_cast<size_t>(kN) * kH * kW * kC;

// Built on first use and kept until the program ends, so the weight records below can borrow its
// pointer without owning anything.
const std::vector<uint16_t>& halfWeights() {
    static const std::vector<uint16_t> weights = [] {
        std::vector<uint16_t> w(kCount);
        uint32_t state = 12345;
        for (uint16_t& v : w) {
            // A linear congruential step that relies on 32-bit wraparound. Both constants are odd,
            // so the low bit of state flips at each step and the signs alternate, starting with
            // plus.
            state = state * 1664525u + 1013904223u;
            // The magnitude lies between 0x2000 and 0x5FFF, that is 2^-7 to 511.75, so no zero,
            // subnormal, infinity or NaN appears. The first state is 87628868: shifted and masked
            // it is 0x1C8E, the half is 0x3C8E, about 1.139.
            v = static_cast<uint16_t>(0x2000u + ((state >> 9) & 0x3FFFu));  // finite, both signs
            if ((state & 1u) != 0) v |= 0x8000u;
        }
        return w;
    }();
    return weights;
}

// The F16C path needs the processor; the scalar path takes F16C away.
bool selectPath(benchmark::State& state, bool f16c, std::optional<zai::ScopedCpuFeatureMask>& mask) {
    if (f16c && !zai::hasF16c()) {
        state.SkipWithError("processor without F16C");
        return false;
    }
    // The mask is built inside the caller's optional because it has to stay in force through the
    // caller's timed loop; a local object would end with this function.
    if (!f16c) mask.emplace(zai::ScopedCpuFeatureMask::Mask{.f16c = true});
    return true;
}

void BM_HalfToFloat(benchmark::State& state) {
    std::optional<zai::ScopedCpuFeatureMask> mask;
    if (!selectPath(state, state.range(0) != 0, mask)) return;
    const std::vector<uint16_t>& src = halfWeights();
    std::vector<float> dst(kCount);
    for (auto _ : state) {
        zai::convertHalfToFloat(src.data(), dst.data(), kCount);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Bytes are those of the half-precision source. BM_FloatToHalf counts its float source, so at
    // equal elements per second it shows twice this rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCount * sizeof(uint16_t));
}
BENCHMARK(BM_HalfToFloat)->ArgName("f16c")->Arg(1)->Arg(0);

void BM_FloatToHalf(benchmark::State& state) {
    std::optional<zai::ScopedCpuFeatureMask> mask;
    if (!selectPath(state, state.range(0) != 0, mask)) return;
    std::vector<float> src(kCount);
    // The input comes from the reference conversion, so it is prepared the same way whichever path
    // is being timed.
    zai::ref::convertHalfToFloat(halfWeights().data(), src.data(), kCount);
    std::vector<uint16_t> dst(kCount);
    for (auto _ : state) {
        zai::convertFloatToHalf(src.data(), dst.data(), kCount);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCount * sizeof(float));
}
BENCHMARK(BM_FloatToHalf)->ArgName("f16c")->Arg(1)->Arg(0);

// What a layer's first forward costs: the float copy of the borrowed half
// weights, then the repack from N-C-H-W into the kernel's layout.
void BM_PrepareAndPack(benchmark::State& state) {
    const uint32_t code = static_cast<uint32_t>(state.range(0));
    std::optional<zai::ScopedCpuFeatureMask> mask;
    if (!selectPath(state, state.range(1) != 0, mask)) return;
    // The record only borrows the halves. The second 1 goes with half data; BM_Pack passes 0 there
    // along with floats.
    const zai::WeightDesc desc{"w", {kN, kH, kW, kC}, 1, 1, halfWeights().data(), 0};
    for (auto _ : state) {
        // A new tensor for each iteration, so no float copy or packed form is left from the
        // iteration before. Its construction and release are part of the time.
        zai::Tensor t;
        t.setFromDesc(desc, nullptr, true);
        // Must come between setFromDesc and fp32Data: the repack reads the float copy made here.
        t.fp16ToFp32();
        benchmark::DoNotOptimize(t.fp32Data(code));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCount * sizeof(uint16_t));
}
BENCHMARK(BM_PrepareAndPack)
    ->ArgNames({"code", "f16c"})
    ->Args({9, 1})
    ->Args({9, 0})
    ->Args({11, 1})
    ->Args({11, 0})
    ->Args({22, 1})
    ->Args({22, 0})
    ->Args({35, 1})
    ->Args({35, 0});

// The repack alone, from a float copy made once.
void BM_Pack(benchmark::State& state) {
    // The layout code handed to fp32Data, which selects the packed order being timed.
    const uint32_t code = static_cast<uint32_t>(state.range(0));
    std::vector<float> floats(kCount);
    // Done once outside the loop, so the difference from BM_PrepareAndPack at the same code is
    // mainly the conversion.
    zai::ref::convertHalfToFloat(halfWeights().data(), floats.data(), kCount);
    const zai::WeightDesc desc{"w", {kN, kH, kW, kC}, 1, 0, floats.data(), 0};
    for (auto _ : state) {
        zai::Tensor t;
        t.setFromDesc(desc, nullptr, true);
        benchmark::DoNotOptimize(t.fp32Data(code));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCount * sizeof(float));
}
BENCHMARK(BM_Pack)->ArgName("code")->Arg(9)->Arg(11)->Arg(12)->Arg(22)->Arg(24)->Arg(34)->Arg(35);

}  // namespace

BENCHMARK_MAIN();
