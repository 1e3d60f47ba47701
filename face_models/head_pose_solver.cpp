// Turns a rotation vector, whose direction is the axis and whose length is the angle in radians,
// into a matrix and then into three angles in degrees. Both scratch arrays are allocated once in
// the constructor and overwritten by each computePose, so calls on one solver must not overlap. If
// either allocation fails, valid() is false and computePose appends nothing.
#define ZAI_NS tervisk_release_1_2_0_a
#define ZAI_BUILD 2

#include "head_pose_solver.h"

#include <cmath>
#include <numbers>

#include "core/aligned_calloc.h"

namespace qel::face {

namespace {

constexpr float kGimbalLimit = 1e-6f;

float toDegrees(float radians) { return static_cast<float>(static_cast<double>(radians * 180.0f) / std::numbers::pi); }

}  // namespace

HeadPoseSolver::HeadPoseSolver() {
    namespace zai = tervisk_release_1_2_0_a;
    rotationVector_ = static_cast<float*>(zai::alignedCalloc(3 * sizeof(float), zai::kTensorAlignment, -1));
    rotationMatrix_ = static_cast<float*>(zai::alignedCalloc(9 * sizeof(float), zai::kTensorAlignment, -1));
}

HeadPoseSolver::~HeadPoseSolver() {
    tervisk_release_1_2_0_a::alignedFree(rotationVector_);
    tervisk_release_1_2_0_a::alignedFree(rotationMatrix_);
}

void HeadPoseSolver::rodrigues(const float* r, float* m) {
    if (r == nullptr || m == nullptr) return;
    const float t = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Written as a negation so that a NaN length also ends here and never reaches the division
    // below.
    if (!(t > 0.0f)) {
        // No rotation: the axis is undefined and the matrix is the identity.
        for (int i = 0; i < 9; ++i) m[i] = i % 4 == 0 ? 1.0f : 0.0f;
        return;
    }
    const float kx = r[0] / t, ky = r[1] / t, kz = r[2] / t;
    const float s = std::sin(t), c = std::cos(t), v = 1.0f - c;
    // For r = (0, 0, pi/2) the axis is z, s is 1 and c about 0, so m[1] is -1 and m[3] is 1;
    // computePose then reports about 90 degrees for z.
    m[0] = kx * kx * v + c;
    m[1] = kx * ky * v - kz * s;
    m[2] = kx * kz * v + ky * s;
    m[3] = kx * ky * v + kz * s;
    m[4] = ky * ky * v + c;
    m[5] = ky * kz * v - kx * s;
    m[6] = kx * kz * v - ky * s;
    m[7] = ky * kz * v + kx * s;
    m[8] = kz * kz * v + c;
}

void HeadPoseSolver::computePose(FaceRecord* face, const float* rvec) {
    if (face == nullptr || rvec == nullptr || !valid()) return;
    for (int i = 0; i < 3; ++i) rotationVector_[i] = rvec[i];
    rodrigues(rotationVector_, rotationMatrix_);
    const float* R = rotationMatrix_;
    const float sy = std::sqrt(R[0] * R[0] + R[3] * R[3]);
    float ax, ay, az;
    // sy is the size of the cosine of the y angle. Near zero the x and z turns share one axis and
    // cannot be told apart, so z is set to 0 and x takes the whole turn.
    if (sy < kGimbalLimit) {
        ax = std::atan2(-R[5], R[4]);
        ay = std::atan2(-R[6], sy);
        az = 0.0f;
    } else {
        ax = std::atan2(R[7], R[8]);
        ay = std::atan2(-R[6], sy);
        az = std::atan2(R[3], R[0]);
    }
    face->headPose.push_back(toDegrees(ax));
    face->headPose.push_back(toDegrees(ay));
    face->headPose.push_back(toDegrees(az));
}

}  // namespace qel::face
