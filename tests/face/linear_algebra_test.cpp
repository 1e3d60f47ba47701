/*
 * Checks the eigenvector, inversion, solving and product routines against results recomputed in
 * double precision or worked out by hand. Matrices are flat row-major float arrays, so entry (i,
 * j) of an n-column matrix sits at i * n + j. Random inputs come from fixed seeds, and solveDense
 * supplies the reference solutions. Outputs are often prefilled with an odd value, which tells a
 * routine that wrote its result from one that left the buffer alone.
 */
#include "face/linear_algebra.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "dense_reference.h"

namespace qel::video {
namespace {

using testing::randomMatrix;
using testing::randomSpd;
using testing::solveDense;

std::vector<float> symmetric(size_t n, unsigned seed) {
    std::vector<float> m = randomMatrix(n, n, seed, -10.0f, 10.0f);
    // Copies the upper triangle over the lower one, so m[i][j] equals m[j][i] exactly and not just
    // within rounding.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < i; ++j) m[i * n + j] = m[j * n + i];
    }
    return m;
}

TEST(JacobiEigenTest, DiagonalMatrixIsOnlySorted) {
    std::vector<float> a = {1, 0, 0, 0, 3, 0, 0, 0, 2};
    // The -5 fill proves that all nine entries are written, zeros included.
    std::vector<float> v(9, -5.0f);
    ASSERT_TRUE(jacobiEigen(a, 3, v, 1e-6f, 100));
    // Columns e1, e2, e0 for the eigenvalues 3, 2, 1; the diagonal is untouched.
    EXPECT_EQ(v, (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(a, (std::vector<float>{1, 0, 0, 0, 3, 0, 0, 0, 2}));
}

// Each column must be a unit eigenvector of the input (checked in double), the
// eigenvalues must fall from left to right and every column must sum to >= 0.
TEST(JacobiEigenTest, DecomposesSymmetricMatricesAgainstDoubleReference) {
    struct Case {
        const char* name;
        size_t n;
        unsigned seed;
    };
    const Case cases[] = {{"2x2", 2, 1}, {"5x5", 5, 2}, {"9x9", 9, 3}, {"9x9_other", 9, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.n;
        const std::vector<float> input = symmetric(n, c.seed);
        // The solver gets its own copy, since the checks below multiply by the original input.
        std::vector<float> a = input;
        std::vector<float> v(n * n);
        ASSERT_TRUE(jacobiEigen(a, n, v, 1e-7f, 1000));
        // Starts at infinity so that the first column passes the ordering check whatever its
        // eigenvalue.
        double previous = INFINITY;
        for (size_t k = 0; k < n; ++k) {
            std::vector<double> av(n, 0.0);
            double lambda = 0.0, norm = 0.0, sum = 0.0;
            for (size_t r = 0; r < n; ++r) {
                // Eigenvectors are the columns of v, so component j of vector k is v[j * n + k];
                // av becomes the input times that vector.
                for (size_t j = 0; j < n; ++j) av[r] += double(input[r * n + j]) * v[j * n + k];
                norm += double(v[r * n + k]) * v[r * n + k];
                sum += v[r * n + k];
            }
            // For a unit vector, v dot (A v) is the eigenvalue. This is why the norm is checked
            // too: a wrong length would scale lambda by its square.
            for (size_t r = 0; r < n; ++r) lambda += av[r] * v[r * n + k];
            EXPECT_NEAR(norm, 1.0, 1e-5) << k;
            EXPECT_GE(sum, 0.0) << k;
            EXPECT_LE(lambda, previous + 1e-4) << k;
            previous = lambda;
            for (size_t r = 0; r < n; ++r) EXPECT_NEAR(av[r], lambda * v[r * n + k], 1e-3) << k << "," << r;
        }
        // Unit length alone would let two columns repeat the same eigenvector, so each pair must
        // also be perpendicular.
        for (size_t p = 0; p < n; ++p) {
            for (size_t q = p + 1; q < n; ++q) {
                double dot = 0.0;
                for (size_t r = 0; r < n; ++r) dot += double(v[r * n + p]) * v[r * n + q];
                EXPECT_NEAR(dot, 0.0, 1e-5) << p << "," << q;
            }
        }
    }
}

TEST(JacobiEigenTest, ShortBuffersAreRefused) {
    // A 3x3 matrix needs nine entries and this one has eight; the call must fail before it touches
    // v.
    std::vector<float> a(8, 1.0f);
    std::vector<float> v(9, 7.0f);
    EXPECT_FALSE(jacobiEigen(a, 3, v, 1e-6f, 10));
    EXPECT_EQ(v, std::vector<float>(9, 7.0f));
}

TEST(InvertGaussJordanTest, InvertsAgainstDoubleReference) {
    struct Case {
        const char* name;
        size_t n;
        std::vector<float> a;
    };
    std::vector<float> shifted = randomMatrix(9, 9, 11);
    for (size_t i = 0; i < 9; ++i) shifted[i * 9 + i] += 4.0f;
    const Case cases[] = {
        {"random_9x9", 9, shifted},
        {"zero_leading_pivot_swaps_rows", 3, {0, 2, 1, 1, 1, 0, 3, 0, 1}},
        {"spd_4x4", 4, randomSpd(4, 12, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.n;
        std::vector<float> inverse(n * n);
        ASSERT_TRUE(invertGaussJordan(c.a, n, inverse));
        // Column k of the inverse is the solution of a * x = e_k, so each column is compared with
        // an independent solve for that unit vector.
        for (size_t k = 0; k < n; ++k) {
            std::vector<float> unit(n, 0.0f);
            unit[k] = 1.0f;
            const std::vector<double> column = solveDense(c.a, unit, n);
            for (size_t i = 0; i < n; ++i) EXPECT_NEAR(inverse[i * n + k], column[i], 1e-4) << i << "," << k;
        }
    }
}

TEST(InvertGaussJordanTest, SingularMatrixLeavesOutputUntouched) {
    const std::vector<std::vector<float>> singular = {
        {1, 2, 3, 0, 0, 0, 4, 5, 6},  // a zero row
        {0, 1, 2, 0, 3, 4, 0, 5, 6},  // a zero column
    };
    for (const std::vector<float>& a : singular) {
        std::vector<float> inverse(9, 42.0f);
        EXPECT_FALSE(invertGaussJordan(a, 3, inverse));
        EXPECT_EQ(inverse, std::vector<float>(9, 42.0f));
    }
}

TEST(Solve9Test, BothSolversMatchDoubleReference) {
    const std::vector<float> spd = randomSpd(9, 21, 0.25f);
    const std::vector<float> b = randomMatrix(9, 1, 22, -5.0f, 5.0f);
    const std::vector<double> expected = solveDense(spd, b, 9);
    std::array<float, 81> a;
    std::copy(spd.begin(), spd.end(), a.begin());
    std::array<float, 9> rhs;
    std::copy(b.begin(), b.end(), rhs.begin());

    std::array<float, 9> cholesky{};
    ASSERT_TRUE(solveCholesky9(a, rhs, cholesky));
    std::array<float, 9> gauss{};
    solveGaussJordan9(a, rhs, gauss);
    for (size_t i = 0; i < 9; ++i) {
        // The tolerance is absolute for small values and relative above 1: an expected 50 allows
        // 5e-3, an expected 0.2 allows 1e-4.
        const double tolerance = 1e-4 * std::max(1.0, std::fabs(expected[i]));
        EXPECT_NEAR(cholesky[i], expected[i], tolerance) << i;
        EXPECT_NEAR(gauss[i], expected[i], tolerance) << i;
    }

    // Cholesky reads the lower triangle only.
    std::array<float, 81> lowerOnly = a;
    // Overwrites everything above the diagonal with a huge value. If any of it were read, the
    // result could not stay bit for bit equal to the earlier solution.
    for (size_t i = 0; i < 9; ++i) {
        for (size_t j = i + 1; j < 9; ++j) lowerOnly[i * 9 + j] = 1e6f;
    }
    std::array<float, 9> lower{};
    ASSERT_TRUE(solveCholesky9(lowerOnly, rhs, lower));
    EXPECT_EQ(lower, cholesky);
}

TEST(Solve9Test, GaussJordanPivotsPastZeroDiagonal) {
    // A permutation matrix: every diagonal entry is zero.
    std::array<float, 81> a{};
    // Row i holds a single 2 in column (i + 3) % 9. Row 0 gives 2 * x[3] = 1, so x[3] = 0.5, and
    // row 6 wraps round to x[0] = 7 / 2.
    for (size_t i = 0; i < 9; ++i) a[i * 9 + (i + 3) % 9] = 2.0f;
    const std::array<float, 9> b = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::array<float, 9> x{};
    solveGaussJordan9(a, b, x);
    for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(x[(i + 3) % 9], b[i] / 2.0f) << i;
    std::array<float, 9> unused{};
    EXPECT_FALSE(solveCholesky9(a, b, unused));
}

TEST(Solve9Test, SingularAndIndefiniteInputs) {
    const std::array<float, 81> zero{};
    const std::array<float, 9> b = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<float, 9> x;
    // The threes make the singular case visible: solveGaussJordan9 must replace them with zeros,
    // whereas solveCholesky9 reports failure through its return value.
    x.fill(3.0f);
    EXPECT_FALSE(solveCholesky9(zero, b, x));
    solveGaussJordan9(zero, b, x);
    EXPECT_EQ(x, (std::array<float, 9>{}));

    std::array<float, 81> indefinite{};
    // This matrix is invertible, but the -1 at index 4 leaves Cholesky without a real square root
    // for that pivot, so it has to refuse.
    for (size_t i = 0; i < 9; ++i) indefinite[i * 9 + i] = i == 4 ? -1.0f : 1.0f;
    EXPECT_FALSE(solveCholesky9(indefinite, b, x));
}

TEST(ProductsTest, MatchNaiveDoubleProducts) {
    const size_t rows = 7, colsA = 5, colsB = 3;
    std::vector<float> a = randomMatrix(rows, colsA, 31);
    a[2 * colsA + 1] = 0.0f;  // skipped zeros must not change the result
    const std::vector<float> b = randomMatrix(rows, colsB, 32);
    // The 99 fill would show up in the sums if the product were added to the old contents instead
    // of replacing them.
    std::vector<float> c(colsA * colsB, 99.0f);
    multiplyTransposed(a, rows, colsA, b, colsB, c);
    for (size_t i = 0; i < colsA; ++i) {
        for (size_t j = 0; j < colsB; ++j) {
            double sum = 0.0;
            // Entry (i, j) of the transposed product pairs column i of a with column j of b over
            // all rows, which gives a 5 x 3 result.
            for (size_t k = 0; k < rows; ++k) sum += double(a[k * colsA + i]) * b[k * colsB + j];
            EXPECT_NEAR(c[i * colsB + j], sum, 1e-5) << i << "," << j;
        }
    }

    const std::array<float, 9> m = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const std::array<float, 9> n = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    std::array<float, 9> product{};
    multiply3x3(m, n, product);
    // Small integers are exact in float, so plain equality works. The first entry is 1*2 + 2*1 +
    // 3*0 = 4 and the last is 7*1 + 8*0 + 10*4 = 47.
    EXPECT_EQ(product, (std::array<float, 9>{4, 9, 13, 13, 21, 28, 22, 34, 47}));
}

TEST(ProductsTest, MaxAbs) {
    const std::vector<float> values = {-3.0f, 2.0f};
    EXPECT_EQ(maxAbs(values), 3.0f);
    // An empty range has no largest value and must give 0.
    EXPECT_EQ(maxAbs({}), 0.0f);
}

}  // namespace
}  // namespace qel::video
