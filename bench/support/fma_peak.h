#pragma once
// One core's fused multiply-add peak, measured in the same run as the
// benchmarks that are compared with it.

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <chrono>
#include <cstdint>

namespace bench_support {

inline constexpr int kFmaChains = 12;

// Twelve independent 8-lane FMA chains hide the FMA latency on any core.
__attribute__((target("avx2,fma"), noinline)) inline double fmaLoopFlops(int64_t iterations) {
    __m256 acc[kFmaChains];
    for (int i = 0; i < kFmaChains; ++i) acc[i] = _mm256_set1_ps(float(i));
    const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t n = 0; n < iterations; ++n)
        for (int i = 0; i < kFmaChains; ++i) acc[i] = _mm256_fmadd_ps(acc[i], a, b);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    __m256 sum = acc[0];
    for (int i = 1; i < kFmaChains; ++i) sum = _mm256_add_ps(sum, acc[i]);
    float sink[8];
    _mm256_storeu_ps(sink, sum);
    benchmark::DoNotOptimize(sink[0]);
    return double(iterations) * kFmaChains * 8 * 2 / seconds;
}

// The best of a few runs, so a busy moment does not lower the peak; 0 without
// AVX2+FMA (hasAvx2Fma is the caller's runtime build's predicate).
template <typename HasAvx2Fma>
double peakFlops(HasAvx2Fma hasAvx2Fma) {
    static const double peak = [&] {
        if (!hasAvx2Fma()) return 0.0;
        double best = 0.0;
        for (int run = 0; run < 8; ++run) {
            const double r = fmaLoopFlops(20000000);
            if (r > best) best = r;
        }
        return best;
    }();
    return peak;
}

}  // namespace bench_support
