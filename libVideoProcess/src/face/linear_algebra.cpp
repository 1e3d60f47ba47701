/*
 * Small dense matrix routines on row-major float spans: a symmetric eigen solver, a general
 * inverse, two solvers for nine unknowns and a few products. The inverse and the two solvers
 * reduce a local copy or factor, while the eigen solver overwrites its input. Routines with
 * run-time sizes check the spans first and give up without writing; the others rely on fixed-size
 * spans. One shared epsilon guards the divisions and rotations.
 */
#include "face/linear_algebra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace qel::video {

namespace {

constexpr float kEps = kLinearEpsilon;

// One rotation that zeroes a[p][q], applied to a and accumulated into v.
void jacobiRotate(std::span<float> a, size_t n, std::span<float> v, size_t p, size_t q) {
    const float app = a[p * n + p];
    const float aqq = a[q * n + q];
    const float apq = a[p * n + q];
    float c = 1.0f;
    float s = 0.0f;
    if (std::fabs(apq) >= kEps) {
        // t is the smaller root of t*t - 2*theta*t - 1 = 0, written so that near-equal numbers are
        // not subtracted; the turn stays within 45 degrees. With app = aqq = 2 and apq = 1, theta
        // is 0, t is -1 and the diagonal becomes 1 and 3.
        const float theta = (aqq - app) / (2.0f * apq);
        const float rho = std::sqrt(theta * theta + 1.0f);
        const float t = theta >= 0.0f ? -1.0f / (rho + theta) : 1.0f / (rho - theta);
        c = 1.0f / std::sqrt(t * t + 1.0f);
        s = t * c;
    }
    a[p * n + p] = s * s * aqq + c * c * app + 2.0f * apq * c * s;
    a[q * n + q] = s * s * app + c * c * aqq - 2.0f * apq * c * s;
    const float offDiagonal = (aqq - app) * 0.5f * (2.0f * s * c) + (c * c - s * s) * apq;
    a[p * n + q] = offDiagonal;
    a[q * n + p] = offDiagonal;
    for (size_t r = 0; r < n; ++r) {
        if (r == p || r == q) continue;
        // Both old values are saved first because each update needs the pair; writing row and
        // column together keeps a symmetric.
        const float arp = a[r * n + p];
        const float arq = a[r * n + q];
        a[r * n + p] = a[p * n + r] = c * arp + s * arq;
        a[r * n + q] = a[q * n + r] = c * arq - s * arp;
    }
    for (size_t r = 0; r < n; ++r) {
        const float vrp = v[r * n + p];
        const float vrq = v[r * n + q];
        v[r * n + p] = c * vrp + s * vrq;
        v[r * n + q] = c * vrq - s * vrp;
    }
}

}  // namespace

// Each pass rotates away the largest off-diagonal element until it is below epsilon or
// maxIterations runs out, and both endings return true. Only the upper triangle is searched, so a
// must be symmetric. Its diagonal ends up holding the eigenvalues unsorted, while the columns of v
// are ordered by descending eigenvalue.
bool jacobiEigen(std::span<float> a, size_t n, std::span<float> v, float epsilon, int maxIterations) {
    if (a.size() < n * n || v.size() < n * n) return false;
    std::fill_n(v.begin(), n * n, 0.0f);
    for (size_t i = 0; i < n; ++i) v[i * n + i] = 1.0f;

    for (int iteration = 0; iteration < maxIterations && n >= 2; ++iteration) {
        float largest = 0.0f;
        size_t p = 0;
        size_t q = 1;
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                const float m = std::fabs(a[i * n + j]);
                if (m > largest) {
                    largest = m;
                    p = i;
                    q = j;
                }
            }
        }
        if (largest < epsilon) break;
        jacobiRotate(a, n, v, p, q);
    }

    std::vector<std::pair<float, size_t>> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = {a[i * n + i], i};
    std::stable_sort(order.begin(), order.end(), [](const auto& l, const auto& r) { return l.first > r.first; });

    std::vector<float> sorted(n * n);
    for (size_t k = 0; k < n; ++k) {
        const size_t column = order[k].second;
        float sum = 0.0f;
        for (size_t r = 0; r < n; ++r) sum += v[r * n + column];
        // An eigenvector is only defined up to its sign, so the one with a non-negative component
        // sum is chosen.
        const float sign = sum < 0.0f ? -1.0f : 1.0f;
        for (size_t r = 0; r < n; ++r) sorted[r * n + k] = sign * v[r * n + column];
    }
    std::copy(sorted.begin(), sorted.end(), v.begin());
    return true;
}

// Row-reduces a next to an identity matrix. The result is copied out at the very end, so inverse
// may share storage with a and is untouched when false is returned.
bool invertGaussJordan(std::span<const float> a, size_t n, std::span<float> inverse) {
    if (a.size() < n * n || inverse.size() < n * n) return false;
    const size_t width = 2 * n;
    std::vector<float> w(n * width, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        std::copy_n(a.begin() + i * n, n, w.begin() + i * width);
        w[i * width + n + i] = 1.0f;
    }
    for (size_t i = 0; i < n; ++i) {
        // Rows are swapped only for an exactly zero pivot. If the column below is zero too, the
        // factors come out as 0 and the later diagonal check reports the singular matrix.
        if (w[i * width + i] == 0.0f) {
            for (size_t r = i + 1; r < n; ++r) {
                if (w[r * width + i] != 0.0f) {
                    std::swap_ranges(w.begin() + i * width, w.begin() + (i + 1) * width, w.begin() + r * width);
                    break;
                }
            }
        }
        for (size_t r = i + 1; r < n; ++r) {
            subtractScaledRow(w, w[r * width + i] / (w[i * width + i] + kEps), r, i, width);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (w[i * width + i] == 0.0f) return false;
    }
    for (size_t i = 1; i < n; ++i) {
        for (size_t r = 0; r < i; ++r) {
            subtractScaledRow(w, w[r * width + i] / (w[i * width + i] + kEps), r, i, width);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t k = 0; k < n; ++k) inverse[i * n + k] = w[i * width + n + k] / (w[i * width + i] + kEps);
    }
    return true;
}

// Factors a into l times its transpose, then solves two triangular systems. Only the lower
// triangle of a is read, so a must be symmetric. A leading block of 4, 2, 2, 5 gives l the values
// 2, 1 and sqrt(5 - 1) = 2.
bool solveCholesky9(std::span<const float, 81> a, std::span<const float, 9> b, std::span<float, 9> x) {
    constexpr size_t n = 9;
    std::array<float, n * n> l{};
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j <= i; ++j) {
            float sigma = 0.0f;
            for (size_t k = 0; k < j; ++k) sigma += l[i * n + k] * l[j * n + k];
            if (j == i) {
                const float delta = a[i * n + i] - sigma;
                // A matrix that is not clearly positive definite ends here, before x is written.
                if (delta <= kEps) return false;
                l[i * n + i] = std::sqrt(delta);
            } else {
                if (std::fabs(l[j * n + j]) < kEps) return false;
                l[i * n + j] = (a[i * n + j] - sigma) / l[j * n + j];
            }
        }
    }
    std::array<float, n> y{};
    for (size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (size_t k = 0; k < i; ++k) sum += l[i * n + k] * y[k];
        if (std::fabs(l[i * n + i]) < kEps) return false;
        y[i] = (b[i] - sum) / l[i * n + i];
    }
    // Runs from the last unknown upwards because x[i] needs the later ones; l[k * n + i] reads l
    // as its transpose.
    for (size_t i = n; i-- > 0;) {
        float sum = 0.0f;
        for (size_t k = i + 1; k < n; ++k) sum += l[k * n + i] * x[k];
        if (std::fabs(l[i * n + i]) < kEps) return false;
        x[i] = (y[i] - sum) / l[i * n + i];
    }
    return true;
}

void solveGaussJordan9(std::span<const float, 81> a, std::span<const float, 9> b, std::span<float, 9> x) {
    constexpr size_t n = 9;
    constexpr size_t width = n + 1;
    std::array<float, n * width> w{};
    for (size_t i = 0; i < n; ++i) {
        std::copy_n(a.begin() + i * n, n, w.begin() + i * width);
        w[i * width + n] = b[i];
    }
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        for (size_t r = k + 1; r < n; ++r) {
            if (std::fabs(w[r * width + k]) > std::fabs(w[pivot * width + k])) pivot = r;
        }
        if (pivot != k) {
            // Columns left of k are already eliminated and not read again, so the swap starts at
            // k.
            std::swap_ranges(w.begin() + pivot * width + k, w.begin() + (pivot + 1) * width, w.begin() + k * width + k);
        }
        // Even the largest candidate is close to zero, so the system is singular. With no return
        // value, an all-zero x is the only sign of it.
        if (std::fabs(w[k * width + k]) <= kEps) {
            std::fill(x.begin(), x.end(), 0.0f);
            return;
        }
        const float reciprocal = 1.0f / w[k * width + k];
        for (size_t c = k; c < width; ++c) w[k * width + c] *= reciprocal;
        for (size_t r = 0; r < n; ++r) {
            if (r == k) continue;
            // Saved before the loop, whose first step overwrites this element.
            const float factor = w[r * width + k];
            for (size_t c = k; c < width; ++c) w[r * width + c] -= factor * w[k * width + c];
        }
    }
    for (size_t i = 0; i < n; ++i) x[i] = w[i * width + n];
}

void multiplyTransposed(std::span<const float> a, size_t rows, size_t colsA, std::span<const float> b, size_t colsB,
                        std::span<float> c) {
    if (a.size() < rows * colsA || b.size() < rows * colsB || c.size() < colsA * colsB) return;
    // c accumulates sums and is cleared first, so it must not overlap a or b.
    std::fill_n(c.begin(), colsA * colsB, 0.0f);
    for (size_t i = 0; i < colsA; ++i) {
        for (size_t k = 0; k < rows; ++k) {
            const float factor = a[k * colsA + i];
            if (factor == 0.0f) continue;
            for (size_t col = 0; col < colsB; ++col) c[i * colsB + col] += factor * b[k * colsB + col];
        }
    }
}

void multiply3x3(std::span<const float, 9> a, std::span<const float, 9> b, std::span<float, 9> c) {
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (size_t k = 0; k < 3; ++k) sum += a[i * 3 + k] * b[k * 3 + j];
            // Written while a and b are still being read, so c must not share storage with either.
            c[i * 3 + j] = sum;
        }
    }
}

float maxAbs(std::span<const float> values) {
    float largest = 0.0f;
    // An empty span gives 0, and a NaN is passed over because it never compares greater.
    for (const float value : values) largest = std::max(largest, std::fabs(value));
    return largest;
}

void subtractScaledRow(std::span<float> m, float factor, size_t targetRow, size_t sourceRow, size_t width) {
    // Does nothing if either row would reach past the end of m.
    if ((std::max(targetRow, sourceRow) + 1) * width > m.size()) return;
    float* target = m.data() + targetRow * width;
    const float* source = m.data() + sourceRow * width;
    for (size_t c = 0; c < width; ++c) target[c] -= factor * source[c];
}

}  // namespace qel::video
