/*
 * Provides reference results and repeatable inputs for checking float routines. Inputs are float,
 * but sums and eliminations run in double, so the rounding of the reference stays well below that
 * of the code compared with it. A matrix from randomSpd can go straight into solveDense, since
 * both use row-major n x n storage, and a fixed seed gives the same input on each run.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <span>
#include <utility>
#include <vector>

// Double-precision oracles for the float routines under test.
namespace qel::video::testing {

// Solves a * x = b (n x n, row-major) by elimination with partial pivoting.
inline std::vector<double> solveDense(std::span<const float> a, std::span<const float> b, size_t n) {
    std::vector<double> w(n * (n + 1));
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) w[i * (n + 1) + j] = a[i * n + j];
        w[i * (n + 1) + n] = b[i];
    }
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        for (size_t r = k + 1; r < n; ++r) {
            if (std::fabs(w[r * (n + 1) + k]) > std::fabs(w[pivot * (n + 1) + k])) pivot = r;
        }
        for (size_t c = 0; c <= n; ++c) std::swap(w[k * (n + 1) + c], w[pivot * (n + 1) + c]);
        for (size_t r = 0; r < n; ++r) {
            if (r == k) continue;
            // Needs a non-zero pivot, so a must be non-singular. The factor is stored first
            // because the pass at c == k overwrites the entry it comes from.
            const double f = w[r * (n + 1) + k] / w[k * (n + 1) + k];
            // Rows above the pivot are cleared as well as those below, which leaves a diagonal
            // system and makes back substitution unnecessary.
            for (size_t c = k; c <= n; ++c) w[r * (n + 1) + c] -= f * w[k * (n + 1) + c];
        }
    }
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = w[i * (n + 1) + n] / w[i * (n + 1) + i];
    return x;
}

inline std::vector<float> randomMatrix(size_t rows, size_t cols, unsigned seed, float low = -1.0f, float high = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(low, high);
    std::vector<float> m(rows * cols);
    for (float& v : m) v = dist(rng);
    return m;
}

// mᵀ m + shift * I: symmetric positive definite for shift > 0.
inline std::vector<float> randomSpd(size_t n, unsigned seed, float shift) {
    const std::vector<float> m = randomMatrix(n, n, seed);
    std::vector<float> s(n * n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            double sum = i == j ? shift : 0.0;
            for (size_t k = 0; k < n; ++k) sum += double(m[k * n + i]) * m[k * n + j];
            s[i * n + j] = static_cast<float>(sum);
        }
    }
    return s;
}

}  // namespace qel::video::testing
