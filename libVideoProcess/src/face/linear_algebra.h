#pragma once

#include <cfloat>
#include <cstddef>
#include <span>

// Small dense float matrices for the perspective fit. Matrices are row-major
// (element (i, j) of an m-column matrix at i * m + j). Every division by a
// pivot adds kLinearEpsilon to the divisor or refuses pivots below it; nothing
// throws.
namespace qel::video {

inline constexpr float kLinearEpsilon = FLT_EPSILON;

// Classical Jacobi rotations on the largest off-diagonal element, at most
// maxIterations of them, stopping once that element is below epsilon. a (n x n,
// symmetric) is overwritten; v receives the eigenvectors as columns, ordered by
// eigenvalue from the largest, each negated when its entries sum below 0.
// Scratch memory is per call, so concurrent calls are safe. False (and nothing
// written) when a buffer holds fewer than n * n values.
bool jacobiEigen(std::span<float> a, size_t n, std::span<float> v, float epsilon, int maxIterations);

// Gauss-Jordan inverse of a (n x n) into inverse. A zero pivot is swapped with
// the first row below that has a non-zero entry; when one remains after the
// forward pass the inverse is left untouched and the result is false.
bool invertGaussJordan(std::span<const float> a, size_t n, std::span<float> inverse);

// Cholesky solve of a * x = b; reads a on and below the diagonal only. False
// when a is not positive definite enough; x may then hold a partial result.
bool solveCholesky9(std::span<const float, 81> a, std::span<const float, 9> b, std::span<float, 9> x);

// Gauss-Jordan solve with partial pivoting; x is all zero when a pivot is at
// most kLinearEpsilon.
void solveGaussJordan9(std::span<const float, 81> a, std::span<const float, 9> b, std::span<float, 9> x);

// c (colsA x colsB) = aᵀ * b for a (rows x colsA) and b (rows x colsB); exactly
// zero entries of a are skipped. Does nothing when a buffer is too short.
void multiplyTransposed(std::span<const float> a, size_t rows, size_t colsA, std::span<const float> b, size_t colsB,
                        std::span<float> c);

// c = a * b; c must not alias a or b.
void multiply3x3(std::span<const float, 9> a, std::span<const float, 9> b, std::span<float, 9> c);

// The largest absolute value; 0 for an empty range.
float maxAbs(std::span<const float> values);

// m[targetRow][c] -= factor * m[sourceRow][c] for c in [0, width).
void subtractScaledRow(std::span<float> m, float factor, size_t targetRow, size_t sourceRow, size_t width);

}  // namespace qel::video
