#pragma once

#include <span>
#include <vector>

// The perspective fit of the makeup effect and the 3x3 solve of the beauty
// effect's face template. 32-bit float throughout.
namespace qel::video {

struct Point2f {
    float x;
    float y;
};

// Fits the 3x3 transform mapping each source point onto its target: a
// normalised direct linear estimate, then at most six Levenberg-Marquardt
// steps. On success result holds nine entries in column-major (GL mat3) order
// with H22 = 1. Fewer than four pairs or lists of different lengths leave
// result as it was; a degenerate spread (all sources or all targets on one
// vertical or horizontal line) leaves it empty. Thread-safe.
void fitHomography(std::span<const Point2f> source, std::span<const Point2f> target, std::vector<float>& result);

// Appends the nine row-major entries of the linear estimate, or nothing.
void estimateHomographyLinear(std::span<const Point2f> source, std::span<const Point2f> target,
                              std::vector<float>& transform);

// Refines nine row-major entries in place, accepting only steps that lower the
// summed squared reprojection error; then scales to H22 = 1. Does nothing
// unless transform holds nine entries and the lists are equally long, not empty.
void refineHomographyLM(std::span<const Point2f> source, std::span<const Point2f> target,
                        std::vector<float>& transform);

// Reprojection residuals (u - x, v - y per pair) of h over the first n pairs,
// n = source.size(), and with a non-empty jacobian its 2n rows of nine. Does
// nothing when target, residuals or a given jacobian is too short for n.
void homographyResiduals(std::span<const Point2f> source, std::span<const Point2f> target, std::span<const float, 9> h,
                         std::span<float> residuals, std::span<float> jacobian);

// Solves a * x = b (row-major a) by LU without pivoting; pivots get epsilon
// added, so a singular a gives large values rather than a failure.
void solveLinear3x3(std::span<const float, 9> a, std::span<const float, 3> b, std::span<float, 3> x);

}  // namespace qel::video
