/*
 * Compares the library's RGBA to I420 conversion with libyuv's on identical pixels. Images owns
 * the source and the three output planes, allocated and filled before timing starts, so the loops
 * hold only the conversion. The library's version also runs with AVX-512 masked, chosen by the
 * third argument. Both report throughput in source bytes, which makes their rates directly
 * comparable.
 */
#include <benchmark/benchmark.h>

#include <libyuv/convert.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "frame/i420_size.h"
#include "util/rgba_to_i420.h"

#define ZAI_NS ZELKA_AI
#define ZAI_BUILD 1
#include "core/cpu_info.h"

namespace {

// Members are initialised in declaration order, not in the order of the list: cw and ch must stay
// ahead of the planes, and u ahead of v, which takes its size.
struct Images {
    Images(int width, int height)
        : w(width), h(height), cw(qel::video::i420ChromaExtent(width)), ch(qel::video::i420ChromaExtent(height)),
          rgba(static_cast<size_t>(width) * height * 4), y(static_cast<size_t>(width) * height),
          u(static_cast<size_t>(cw) * ch), v(u.size()) {
        uint32_t seed = 1;
        for (uint8_t& b : rgba) {
            // A linear congruential generator with a fixed seed, wrapping at 32 bits, gives both
            // converters the same noise. The top byte is used because the low bits of such a
            // generator repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
    }
    int w, h, cw, ch;
    std::vector<uint8_t> rgba, y, u, v;
};

void BM_ConvertRGBAToI420(benchmark::State& state) {
    Images img(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // no_avx512 masks AVX-512 away: the rows processors without it run.
    std::optional<ZELKA_AI::ScopedCpuFeatureMask> mask;
    // The optional lives to the end of the function, so the mask covers the whole loop; left
    // empty, it changes nothing.
    if (state.range(2) == 1) mask.emplace(ZELKA_AI::ScopedCpuFeatureMask::Mask{.avx512 = true});
    for (auto _ : state) {
        qel::video::ConvertRGBAToI420(img.rgba.data(), img.w * 4, img.y.data(), img.w, img.u.data(), img.cw,
                                      img.v.data(), img.cw, img.w, img.h, 0, 4);
        benchmark::DoNotOptimize(img.y.data());
        benchmark::ClobberMemory();
    }
    // Counts the RGBA input only: 1280 x 720 x 4 = 3686400 bytes per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.rgba.size()));
}

// libyuv's own conversion of the same RGBA bytes (its "ABGR" is RGBA in memory).
void BM_LibyuvABGRToI420(benchmark::State& state) {
    Images img(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        libyuv::ABGRToI420(img.rgba.data(), img.w * 4, img.y.data(), img.w, img.u.data(), img.cw, img.v.data(), img.cw,
                           img.w, img.h);
        benchmark::DoNotOptimize(img.y.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.rgba.size()));
}

BENCHMARK(BM_ConvertRGBAToI420)
    ->ArgNames({"w", "h", "no_avx512"})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibyuvABGRToI420)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
