/*
 * Fits a perspective transform between paired points, and solves small 3x3 systems. fitHomography
 * runs the chain: a linear estimate on normalised points gives a start, damped least squares then
 * lowers the reprojection error, and the result is transposed at the end. The two stages
 * communicate through the result vector, where a size other than nine means there is no estimate
 * to refine. The matrix is row-major until that last transpose.
 */
#include "face/warp_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "face/linear_algebra.h"

namespace qel::video {

namespace {

constexpr float kEps = kLinearEpsilon;
// Each pair gives two equations and a homography has eight degrees of freedom, so four pairs are
// the minimum.
constexpr size_t kMinPairs = 4;
constexpr int kMaxRefineSteps = 6;
constexpr float kEigenTolerance = 1e-6f;
constexpr int kEigenMaxRotations = 100;

using Mat9 = std::array<float, 9>;
using Mat81 = std::array<float, 81>;

// Quotients that the fit forms in double and rounds once to float.
float quotient(double numerator, double denominator) { return static_cast<float>(numerator / denominator); }

float sumOfSquares(std::span<const float> values) {
    float sum = 0.0f;
    for (const float value : values) sum += value * value;
    return sum;
}

float dot9(std::span<const float, 9> a, std::span<const float, 9> b) {
    float sum = 0.0f;
    for (size_t i = 0; i < 9; ++i) sum += a[i] * b[i];
    return sum;
}

// Residuals, Jacobian and the normal equations of the current parameters.
struct NormalEquations {
    // The caller sizes the buffers: two residuals per point pair, and nine Jacobian values per
    // residual. update takes its row count from here.
    std::vector<float> residuals;
    std::vector<float> jacobian;
    Mat81 jtj{};
    Mat9 jtr{};

    // Must run again whenever the parameters change, because the step solver reads the products
    // and the stop test reads the residuals.
    void update(std::span<const Point2f> source, std::span<const Point2f> target, const Mat9& x) {
        const size_t rows = residuals.size();
        homographyResiduals(source, target, x, residuals, jacobian);
        multiplyTransposed(jacobian, rows, 9, jacobian, 9, jtj);
        multiplyTransposed(jacobian, rows, 9, residuals, 1, jtr);
    }
};

}  // namespace

void homographyResiduals(std::span<const Point2f> source, std::span<const Point2f> target, std::span<const float, 9> h,
                         std::span<float> residuals, std::span<float> jacobian) {
    const size_t n = source.size();
    // Buffers that are too short leave the outputs untouched, without any signal to the caller.
    if (target.size() < n || residuals.size() < 2 * n) return;
    // An empty Jacobian span asks for residuals only, which is how trial steps are evaluated
    // cheaply.
    const bool withJacobian = !jacobian.empty();
    if (withJacobian && jacobian.size() < 2 * n * 9) return;
    for (size_t i = 0; i < n; ++i) {
        const float sx = source[i].x;
        const float sy = source[i].y;
        const float w = h[6] * sx + h[7] * sy + h[8];
        // A point whose w is nearly zero gets a factor of 0 instead of a huge one. It then
        // projects to the origin, its residual is minus the target and its Jacobian rows are zero,
        // so it doesn't steer the step.
        const float iw = std::fabs(w) > kEps ? quotient(1.0, static_cast<double>(w + kEps)) : 0.0f;
        const float u = (h[0] * sx + h[1] * sy + h[2]) * iw;
        const float v = (h[3] * sx + h[4] * sy + h[5]) * iw;
        residuals[2 * i] = u - target[i].x;
        residuals[2 * i + 1] = v - target[i].y;
        if (!withJacobian) continue;
        float* rowU = jacobian.data() + 18 * i;
        float* rowV = rowU + 9;
        const float xw = sx * iw;
        const float yw = sy * iw;
        // Derivatives of u = X / w by the nine parameters: the first three come from X, the last
        // three from w, where -X * sx / w² is written as -xw * u. The v row has the same shape,
        // with its numerator terms in the middle.
        const float uRow[9] = {xw, yw, iw, 0.0f, 0.0f, 0.0f, -xw * u, -yw * u, -iw * u};
        const float vRow[9] = {0.0f, 0.0f, 0.0f, xw, yw, iw, -xw * v, -yw * v, -iw * v};
        std::copy_n(uRow, 9, rowU);
        std::copy_n(vRow, 9, rowV);
    }
}

void estimateHomographyLinear(std::span<const Point2f> source, std::span<const Point2f> target,
                              std::vector<float>& transform) {
    const size_t n = source.size();
    // A rejected input leaves transform as it was; a successful one appends nine values, so the
    // caller should pass it empty.
    if (n != target.size() || n < kMinPairs) return;
    const float count = static_cast<float>(n);

    Point2f cs{0.0f, 0.0f};
    Point2f ct{0.0f, 0.0f};
    for (size_t i = 0; i < n; ++i) {
        cs.x += source[i].x;
        cs.y += source[i].y;
        ct.x += target[i].x;
        ct.y += target[i].y;
    }
    cs = {cs.x / count, cs.y / count};
    ct = {ct.x / count, ct.y / count};

    // Sums of absolute deviations per axis. The scales derived from them bring the mean deviation
    // to about 1, which keeps the products below at similar magnitudes. For x values 0, 0, 10, 10
    // the centre is 5, the sum 20 and the scale 0.2, giving -1, -1, 1, 1.
    float aSx = 0.0f, aSy = 0.0f, aTx = 0.0f, aTy = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        aSx += std::fabs(source[i].x - cs.x);
        aSy += std::fabs(source[i].y - cs.y);
        aTx += std::fabs(target[i].x - ct.x);
        aTy += std::fabs(target[i].y - ct.y);
    }
    // Points that all share an x or a y have no spread on that axis and can't be scaled, so no
    // estimate is produced.
    if (aSx < kEps || aSy < kEps || aTx < kEps || aTy < kEps) return;
    const float sSx = count / (aSx + kEps);
    const float sSy = count / (aSy + kEps);
    const float sTx = count / (aTx + kEps);
    const float sTy = count / (aTy + kEps);

    const Mat9 normaliseSource = {sSx, 0.0f, -cs.x * sSx, 0.0f, sSy, -cs.y * sSy, 0.0f, 0.0f, 1.0f};
    const Mat9 denormaliseTarget = {quotient(1.0, sTx), 0.0f, ct.x, 0.0f, quotient(1.0, sTy), ct.y, 0.0f, 0.0f, 1.0f};

    Mat81 normal{};
    for (size_t i = 0; i < n; ++i) {
        const float sx = (source[i].x - cs.x) * sSx;
        const float sy = (source[i].y - cs.y) * sSy;
        const float tx = (target[i].x - ct.x) * sTx;
        const float ty = (target[i].y - ct.y) * sTy;
        // Multiplying the projection equation by its denominator makes it linear: lx * h = 0
        // states that the mapped x equals tx, and ly does the same for y. Summing the outer
        // products gives the 9 x 9 normal matrix.
        const float lx[9] = {sx, sy, 1.0f, 0.0f, 0.0f, 0.0f, -tx * sx, -tx * sy, -tx};
        const float ly[9] = {0.0f, 0.0f, 0.0f, sx, sy, 1.0f, -ty * sx, -ty * sy, -ty};
        for (size_t j = 0; j < 9; ++j) {
            for (size_t k = 0; k < 9; ++k) normal[j * 9 + k] += lx[j] * lx[k] + ly[j] * ly[k];
        }
    }
    for (size_t i = 0; i < 9; ++i) {
        for (size_t k = 0; k < i; ++k) normal[i * 9 + k] = normal[k * 9 + i];
    }

    Mat81 vectors{};
    jacobiEigen(normal, 9, vectors, kEigenTolerance, kEigenMaxRotations);
    Mat9 h0{};
    // Eigenvectors are columns sorted from the largest eigenvalue, so column 8 belongs to the
    // smallest. It is the unit vector that comes closest to satisfying all the equations.
    for (size_t r = 0; r < 9; ++r) h0[r] = vectors[r * 9 + 8];

    Mat9 partial{};
    Mat9 h{};
    // The product order matters: source points are normalised first, mapped by h0, then taken back
    // to target coordinates.
    multiply3x3(denormaliseTarget, h0, partial);
    multiply3x3(partial, normaliseSource, h);
    // A homography is defined up to scale, so h[8] is brought to 1 unless it is too close to zero
    // to divide by.
    const float scale = std::fabs(h[8]) > kEps ? quotient(1.0, h[8]) : 1.0f;
    for (const float value : h) transform.push_back(value * scale);
}

void refineHomographyLM(std::span<const Point2f> source, std::span<const Point2f> target,
                        std::vector<float>& transform) {
    const size_t n = source.size();
    if (transform.size() != 9 || n != target.size() || n == 0) return;
    const size_t rows = 2 * n;

    Mat9 x{};
    std::copy_n(transform.begin(), 9, x.begin());
    NormalEquations eq{std::vector<float>(rows), std::vector<float>(rows * 9)};
    eq.update(source, target, x);
    float s = sumOfSquares(eq.residuals);
    Mat9 diagonal{};
    // Taken once from the starting point and kept for all iterations, so damping keeps the same
    // relative weight per parameter even as jtj changes.
    for (size_t i = 0; i < 9; ++i) diagonal[i] = eq.jtj[i * 9 + i];

    std::vector<float> trialResiduals(rows);
    float lambda = 1.0f;
    float lambdaCritical = 0.75f;
    for (int iteration = 0;;) {
        Mat81 damped = eq.jtj;
        for (size_t i = 0; i < 9; ++i) damped[i * 9 + i] += lambda * diagonal[i];
        Mat9 d{};
        // The fallback overwrites all of d, including a partial Cholesky result. If it also finds
        // no usable pivot, d is zero and the step test at the end of the loop stops the
        // refinement.
        if (!solveCholesky9(damped, eq.jtr, d)) solveGaussJordan9(damped, eq.jtr, d);

        Mat9 trial{};
        for (size_t i = 0; i < 9; ++i) trial[i] = x[i] - d[i];
        homographyResiduals(source, target, trial, trialResiduals, {});
        const float sTrial = sumOfSquares(trialResiduals);

        // d * (2 * jtr - jtj * d) is the drop in squared error that the linear model predicts.
        // Comparing the real drop with it shows how far the model can be relied on at this step
        // size.
        Mat9 q{};
        for (size_t i = 0; i < 9; ++i) {
            float row = 0.0f;
            for (size_t j = 0; j < 9; ++j) row -= eq.jtj[i * 9 + j] * d[j];
            q[i] = row + eq.jtr[i] + eq.jtr[i];
        }
        const float predicted = dot9(d, q);
        const float predictedSafe = std::fabs(predicted) > kEps ? predicted : 1.0f;
        const float ratio = quotient(static_cast<double>(s - sTrial), static_cast<double>(predictedSafe + kEps));

        // Good agreement loosens the damping. Starting from 1, the first good step halves lambda
        // to 0.5, which is below 0.75, so it drops to 0 and the next step is undamped.
        if (ratio > 0.75f) {
            lambda *= 0.5f;
            if (lambda < lambdaCritical) lambda = 0.0f;
        } else if (ratio < 0.25f) {
            const float t = dot9(d, eq.jtr);
            const float tSafe = std::fabs(t) > kEps ? t : 1.0f;
            float nu = quotient(static_cast<double>(sTrial - s), static_cast<double>(tSafe + 2.0f + kEps));
            nu = std::clamp(nu, 2.0f, 10.0f);
            if (lambda == 0.0f) {
                // damped equals jtj here; it stays so when jtj cannot be inverted.
                invertGaussJordan(eq.jtj, 9, damped);
                float largest = kEps;
                for (size_t i = 0; i < 9; ++i) largest = std::max(largest, std::fabs(damped[i * 9 + i]));
                // Multiplying a zero lambda would leave it at zero, so damping restarts from the
                // reciprocal of the largest diagonal entry. The same value becomes the new cut-off
                // for dropping to zero.
                lambda = lambdaCritical = quotient(1.0, static_cast<double>(largest + kEps));
                nu *= 0.5f;
            }
            lambda *= nu;
        }

        // Only a step that lowers the error is taken, and then s, x and the equations have to move
        // together. A rejected step keeps all three, and the next round tries again from the same
        // x with the current lambda.
        if (sTrial < s) {
            s = sTrial;
            std::swap(x, trial);
            eq.update(source, target, x);
        }
        ++iteration;
        if (iteration >= kMaxRefineSteps || maxAbs(d) < kEps || maxAbs(eq.residuals) < kEps) break;
    }

    if (std::fabs(x[8]) > kEps) {
        const float scale = quotient(1.0, x[8]);
        for (float& value : x) value *= scale;
    }
    std::copy(x.begin(), x.end(), transform.begin());
}

void fitHomography(std::span<const Point2f> source, std::span<const Point2f> target, std::vector<float>& result) {
    // Invalid input keeps the old result, whereas valid input with degenerate points leaves it
    // empty, because it has been cleared by then.
    if (source.size() != target.size() || source.size() < kMinPairs) return;
    result.clear();
    estimateHomographyLinear(source, target, result);
    refineHomographyLM(source, target, result);
    if (result.size() != 9) return;
    // Transposes to column-major order by swapping indices 1 and 3, 2 and 6, 5 and 7. The
    // translation thus moves from 2 and 5 to 6 and 7.
    for (size_t r = 0; r < 3; ++r) {
        for (size_t c = r + 1; c < 3; ++c) std::swap(result[r * 3 + c], result[c * 3 + r]);
    }
}

// LU factorisation without row swaps, so the order of the equations matters and the leading pivots
// should be well away from zero. For a diagonal of 2, 4, 5 and b of 2, 8, 10 the result is about
// 1, 2, 2.
void solveLinear3x3(std::span<const float, 9> a, std::span<const float, 3> b, std::span<float, 3> x) {
    // L (unit diagonal, below) and U (on and above) share one array.
    float lu[3][3];
    for (size_t j = 0; j < 3; ++j) lu[0][j] = a[j];
    lu[1][0] = a[3] / (lu[0][0] + kEps);
    lu[2][0] = a[6] / (lu[0][0] + kEps);
    // Going row by row, left to right, ensures that each sum reads only entries that are already
    // final.
    for (size_t i = 1; i < 3; ++i) {
        for (size_t j = 1; j < 3; ++j) {
            float sum = 0.0f;
            const size_t terms = std::min(i, j);
            for (size_t k = 0; k < terms; ++k) sum += lu[i][k] * lu[k][j];
            if (i <= j) {
                lu[i][j] = a[i * 3 + j] - sum;
            } else {
                lu[i][j] = (a[i * 3 + j] - sum) / (lu[j][j] + kEps);
            }
        }
    }
    // Forward substitution needs no division, as L has a unit diagonal. x holds the intermediate
    // values that the next loop replaces.
    for (size_t i = 0; i < 3; ++i) {
        float sum = 0.0f;
        for (size_t k = 0; k < i; ++k) sum += lu[i][k] * x[k];
        x[i] = b[i] - sum;
    }
    // The test decrements an unsigned index after comparing it, so i runs 2, 1, 0 and stops
    // without wrapping inside the body. Going upwards, the x[k] used in each sum are already
    // solved.
    for (size_t i = 3; i-- > 0;) {
        float sum = 0.0f;
        for (size_t k = 2; k > i; --k) sum += lu[i][k] * x[k];
        x[i] = (x[i] - sum) / (lu[i][i] + kEps);
    }
}

}  // namespace qel::video
