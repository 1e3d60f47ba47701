/*
 * Checks homography fitting, its refinement step, the residuals with their Jacobian, and a small
 * 3x3 solver. Most fitting tests push fixed points through a known transform and ask for that
 * transform back, or for a smaller reprojection error. Storage order matters throughout: the
 * linear estimate and the refinement use row-major matrices, while fitHomography returns the
 * transpose of that layout. Expected values are computed in double, so the tolerances mainly
 * absorb the float rounding of the code under test.
 */
#include "face/warp_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "dense_reference.h"

namespace qel::video {
namespace {

using Mat3 = std::array<double, 9>;  // row-major, H22 = 1

Point2f project(const Mat3& h, Point2f p) {
    // The divisor is not guarded, so a transform used here must keep it away from zero. The
    // perspective used below gives about 1.075 at (210, 30).
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    return {static_cast<float>((h[0] * p.x + h[1] * p.y + h[2]) / w),
            static_cast<float>((h[3] * p.x + h[4] * p.y + h[5]) / w)};
}

std::vector<Point2f> mapped(const Mat3& h, const std::vector<Point2f>& points) {
    std::vector<Point2f> out;
    // Order is kept, so target i always belongs to source i.
    for (const Point2f& p : points) out.push_back(project(h, p));
    return out;
}

// Summed squared reprojection error of a row-major transform, in double.
double reprojectionError(const std::vector<float>& rowMajor, const std::vector<Point2f>& source,
                         const std::vector<Point2f>& target) {
    Mat3 h;
    // Expects row-major input; a result of fitHomography would have to be transposed first.
    for (size_t i = 0; i < 9; ++i) h[i] = rowMajor[i];
    double sum = 0.0;
    for (size_t i = 0; i < source.size(); ++i) {
        const Point2f p = project(h, source[i]);
        sum += std::pow(double(p.x) - target[i].x, 2) + std::pow(double(p.y) - target[i].y, 2);
    }
    return sum;
}

// No three of these corners lie on one line, which four pairs need in order to fix a homography.
// The larger sets begin with the same four points.
const std::vector<Point2f> kSquare = {{10, 20}, {210, 30}, {200, 180}, {20, 170}};
const std::vector<Point2f> kFive = {{10, 20}, {210, 30}, {200, 180}, {20, 170}, {110, 90}};
const std::vector<Point2f> kEight = {{10, 20},  {210, 30}, {200, 180}, {20, 170},
                                     {110, 90}, {60, 140}, {150, 40},  {90, 60}};

TEST(FitHomographyTest, RecoversKnownTransforms) {
    struct Case {
        const char* name;
        std::vector<Point2f> source;
        Mat3 h;
    };
    const Mat3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Mat3 translation = {1, 0, 25, 0, 1, -12, 0, 0, 1};
    const Mat3 perspective = {0.9, 0.12, 14, -0.08, 1.1, 6, 0.0004, -0.0003, 1};
    const Case cases[] = {
        {"identity", kSquare, identity},
        {"translation", kSquare, translation},
        {"perspective_4_pairs", kSquare, perspective},
        {"perspective_5_pairs", kFive, perspective},
        {"perspective_8_pairs", kEight, perspective},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> result = {5.0f};  // replaced on success
        fitHomography(c.source, mapped(c.h, c.source), result);
        ASSERT_EQ(result.size(), 9u);
        for (size_t r = 0; r < 3; ++r) {
            for (size_t col = 0; col < 3; ++col) {
                const double want = c.h[r * 3 + col];
                // The bottom row holds values near 3e-4, which a tolerance of 2e-3 would swallow
                // whole, so it gets 2e-6. The other entries use a relative bound once they exceed
                // 1.
                const double tolerance = r == 2 ? 2e-6 : 2e-3 * std::max(1.0, std::fabs(want));
                // The result is column-major: for the translation case H02 = 25 is found at index
                // 6, not 2.
                EXPECT_NEAR(result[col * 3 + r], want, tolerance) << "H" << r << col;
            }
        }
        EXPECT_FLOAT_EQ(result[8], 1.0f);
    }
}

TEST(FitHomographyTest, UnusableInputs) {
    struct Case {
        const char* name;
        std::vector<Point2f> source;
        std::vector<Point2f> target;
        std::vector<float> expected;  // the vector starts as {7}
    };
    const std::vector<Point2f> vertical = {{5, 0}, {5, 10}, {5, 20}, {5, 30}};
    const std::vector<Point2f> horizontal = {{0, 8}, {10, 8}, {20, 8}, {30, 8}};
    // There are two kinds of refusal. Too few pairs or unequal counts leave the vector as it was,
    // while points without any spread in x or y clear it, so a caller can meet an old result after
    // the first kind.
    const Case cases[] = {
        {"three_pairs_keep_result", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}, {7}},
        {"four_against_five_keep_result", kSquare, kFive, {7}},
        {"sources_on_a_vertical_line", vertical, kSquare, {}},
        {"targets_on_a_horizontal_line", kSquare, horizontal, {}},
        {"all_sources_equal", {{3, 3}, {3, 3}, {3, 3}, {3, 3}}, kSquare, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> result = {7};
        fitHomography(c.source, c.target, result);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(FitHomographyTest, RefinementIsNeverWorseThanTheLinearEstimate) {
    const Mat3 perspective = {0.9, 0.12, 14, -0.08, 1.1, 6, 0.0004, -0.0003, 1};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::normal_distribution<float> noise(0.0f, 2.0f);
        std::vector<Point2f> target = mapped(perspective, kEight);
        // Braced initialisers are evaluated left to right, so x draws its noise before y and a
        // given seed keeps its sequence of draws.
        for (Point2f& p : target) p = {p.x + noise(rng), p.y + noise(rng)};

        std::vector<float> linear;
        estimateHomographyLinear(kEight, target, linear);
        ASSERT_EQ(linear.size(), 9u);
        // Refinement works in place, so the linear estimate is copied to keep the error before it
        // available.
        std::vector<float> refined = linear;
        refineHomographyLM(kEight, target, refined);
        const double before = reprojectionError(linear, kEight, target);
        const double after = reprojectionError(refined, kEight, target);
        // The small relative and absolute slack covers float rounding when a step gains almost
        // nothing.
        EXPECT_LE(after, before * (1.0 + 1e-5) + 1e-6);
        EXPECT_FLOAT_EQ(refined[8], 1.0f);

        std::vector<float> fitted;
        fitHomography(kEight, target, fitted);
        ASSERT_EQ(fitted.size(), 9u);
        for (size_t r = 0; r < 3; ++r) {
            // Exact equality ties fitHomography to the two separate steps: it must give the same
            // numbers as the linear estimate followed by refinement, just transposed.
            for (size_t col = 0; col < 3; ++col) EXPECT_EQ(fitted[col * 3 + r], refined[r * 3 + col]);
        }
    }
}

// From a start off by a few pixels the steps reach the exact transform of
// noise-free points: the error falls by orders of magnitude, not merely stays.
TEST(FitHomographyTest, RefinementReducesTheErrorOfAPerturbedStart) {
    const Mat3 perspective = {0.9, 0.12, 14, -0.08, 1.1, 6, 0.0004, -0.0003, 1};
    const std::vector<Point2f> target = mapped(perspective, kEight);
    const struct {
        const char* name;
        size_t entry;
        // Entries index the row-major matrix. Adding 4 to entry 2 moves each point by about 4
        // pixels in x, or roughly 16 per point in the squared sum.
        float delta;
    } cases[] = {{"shifted across", 2, 4.0f}, {"sheared", 1, 0.03f}, {"tilted", 6, 0.0002f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> start(perspective.begin(), perspective.end());
        start[c.entry] += c.delta;
        std::vector<float> refined = start;
        refineHomographyLM(kEight, target, refined);
        const double before = reprojectionError(start, kEight, target);
        const double after = reprojectionError(refined, kEight, target);
        // Makes sure the start is really off; otherwise the required thousandfold drop would
        // compare rounding noise.
        ASSERT_GT(before, 10.0);
        EXPECT_LT(after, before * 1e-3) << before << " -> " << after;
    }
}

TEST(FitHomographyTest, RefinementPreconditions) {
    std::vector<float> eight(8, 1.0f);
    refineHomographyLM(kSquare, kSquare, eight);
    EXPECT_EQ(eight, std::vector<float>(8, 1.0f));
    std::vector<float> nine = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    // Both calls must leave the matrix alone: the first has four sources against five targets, the
    // second has no pairs at all.
    refineHomographyLM(kSquare, kFive, nine);
    refineHomographyLM({}, {}, nine);
    EXPECT_EQ(nine, (std::vector<float>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
}

// The analytic Jacobian against central differences of the residuals, in double.
TEST(HomographyResidualsTest, JacobianMatchesFiniteDifferences) {
    const std::array<float, 9> h = {0.9f, 0.12f, 14.0f, -0.08f, 1.1f, 6.0f, 0.0004f, -0.0003f, 1.0f};
    // The targets come from a slightly different transform, so the residuals are not all zero and
    // their sign, projected minus target, is tested as well.
    const std::vector<Point2f> target = mapped({0.9, 0.1, 10, -0.1, 1.0, 4, 0.0003, -0.0002, 1}, kFive);
    // Each point fills two rows, x at 2 * i and y at 2 * i + 1, and each Jacobian row has nine
    // columns, one per matrix entry.
    const size_t rows = 2 * kFive.size();
    std::vector<float> residuals(rows);
    std::vector<float> jacobian(rows * 9);
    homographyResiduals(kFive, target, h, residuals, jacobian);
    for (size_t i = 0; i < kFive.size(); ++i) {
        const double w = h[6] * kFive[i].x + h[7] * kFive[i].y + h[8];
        const double u = (h[0] * kFive[i].x + h[1] * kFive[i].y + h[2]) / w;
        EXPECT_NEAR(residuals[2 * i], u - target[i].x, 1e-3);
    }
    for (size_t p = 0; p < 9; ++p) {
        // The step scales with the parameter: 0.014 for the entry 14, while the tiny perspective
        // entries get the floor of 1e-6 instead of a step close to nothing.
        const double step = 1e-3 * std::max(1e-3, double(std::fabs(h[p])));
        for (size_t i = 0; i < kFive.size(); ++i) {
            auto uv = [&](double delta) {
                std::array<double, 9> hd;
                for (size_t k = 0; k < 9; ++k) hd[k] = h[k];
                // Moves one parameter and leaves the other eight, so the difference below is the
                // partial derivative for column p. The target is constant and drops out.
                hd[p] += delta;
                const double w = hd[6] * kFive[i].x + hd[7] * kFive[i].y + hd[8];
                return std::array<double, 2>{(hd[0] * kFive[i].x + hd[1] * kFive[i].y + hd[2]) / w,
                                             (hd[3] * kFive[i].x + hd[4] * kFive[i].y + hd[5]) / w};
            };
            const auto plus = uv(step);
            const auto minus = uv(-step);
            for (size_t k = 0; k < 2; ++k) {
                const double numeric = (plus[k] - minus[k]) / (2 * step);
                const float analytic = jacobian[(2 * i + k) * 9 + p];
                EXPECT_NEAR(analytic, numeric, 1e-3 * std::max(1.0, std::fabs(numeric))) << p << "," << i << "," << k;
            }
        }
    }
}

TEST(FitHomographyTest, ConcurrentFitsAgreeWithASerialFit) {
    const Mat3 perspective = {0.9, 0.12, 14, -0.08, 1.1, 6, 0.0004, -0.0003, 1};
    const std::vector<Point2f> target = mapped(perspective, kEight);
    std::vector<float> expected;
    fitHomography(kEight, target, expected);
    ASSERT_EQ(expected.size(), 9u);
    std::array<int, 2> mismatches{};
    std::array<std::thread, 2> threads;
    for (size_t t = 0; t < threads.size(); ++t) {
        // The index t is captured by value because the loop changes it while threads run. Each
        // thread writes to its own counter and just reads the shared points and expected result.
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < 300; ++i) {
                std::vector<float> result;
                fitHomography(kEight, target, result);
                if (result != expected) ++mismatches[t];
            }
        });
    }
    // Joining first makes the counters complete and readable without a lock.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, (std::array<int, 2>{}));
}

TEST(SolveLinear3x3Test, Cases) {
    struct Case {
        const char* name;
        std::array<float, 9> a;
        std::array<float, 3> b;
    };
    // The last case has rows of the form (x, y, 1): it finds the a, b and c for which a * x + b *
    // y + c is 0, 0.5 and 1 at three anchor points.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}},
        {"general", {4, 1, 2, 1, 5, 1, 2, 1, 6}, {7, -3, 10}},
        {"template_anchors", {18, 202, 1, 126, 364, 1, 228, 208, 1}, {0, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<float, 9> before = c.a;
        std::array<float, 3> x{};
        solveLinear3x3(c.a, c.b, x);
        EXPECT_EQ(c.a, before);
        const std::vector<double> expected = testing::solveDense(c.a, c.b, 3);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(x[i], expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i])));
    }

    // No pivoting: a zero leading pivot is divided by epsilon; no failure and
    // nothing that is not finite, although the values are unreliable.
    const std::array<float, 9> a = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    // The exact solution is (2, 1, 3), but without row swaps it may not be reached, so the loop
    // asks for finite values and no more.
    const std::array<float, 3> b = {1, 2, 3};
    std::array<float, 3> x{};
    solveLinear3x3(a, b, x);
    for (const float v : x) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace qel::video
