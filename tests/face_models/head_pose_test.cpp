// Head angles from a rotation vector.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "head_pose_solver.h"

namespace {

using namespace qel::face;

// Each vector lies along one axis and its length is the angle in radians, so the expected degrees
// follow directly: half is pi / 2 and gives 90, and -half / 3 is -pi / 6 and gives -30.
TEST(HeadPoseSolver, AnglesOfAxisRotations) {
    const float half = static_cast<float>(std::numbers::pi / 2);
    struct Case {
        const char* name;
        float rvec[3];
        float x, y, z;
    };
    const Case cases[] = {
        {"90 about z", {0, 0, half}, 0, 0, 90},
        {"90 about x", {half, 0, 0}, 90, 0, 0},
        {"90 about y: gimbal branch", {0, half, 0}, 0, 90, 0},
        {"-30 about x", {-half / 3, 0, 0}, -30, 0, 0},
        {"zero vector", {0, 0, 0}, 0, 0, 0},
    };
    HeadPoseSolver solver;
    for (const Case& c : cases) {
        FaceRecord face;
        solver.computePose(&face, c.rvec);
        ASSERT_EQ(face.headPose.size(), 3u) << c.name;
        EXPECT_NEAR(face.headPose[0], c.x, 1e-3f) << c.name;
        EXPECT_NEAR(face.headPose[1], c.y, 1e-3f) << c.name;
        EXPECT_NEAR(face.headPose[2], c.z, 1e-3f) << c.name;
    }
}

// A double-precision rotation matrix as the oracle of a general vector.
TEST(HeadPoseSolver, RodriguesMatchesTheAxisAngleMatrix) {
    const float r[3] = {0.3f, -0.5f, 0.2f};
    float m[9];
    HeadPoseSolver::rodrigues(r, m);
    // The squares of the components of r, summed to 0.38: t is the rotation angle, about 0.616
    // radians, and dividing by it below turns r into the unit axis k.
    const double t = std::sqrt(0.09 + 0.25 + 0.04);
    const double k[3] = {0.3 / t, -0.5 / t, 0.2 / t};
    const double c = std::cos(t), s = std::sin(t), v = 1 - c;
    // Row-major order, as rodrigues writes it: entry 1 is row 0, column 1, and entry 3 carries the
    // same sine term with the opposite sign, so a transposed result fails.
    const double expected[9] = {k[0] * k[0] * v + c,        k[0] * k[1] * v - k[2] * s, k[0] * k[2] * v + k[1] * s,
                                k[0] * k[1] * v + k[2] * s, k[1] * k[1] * v + c,        k[1] * k[2] * v - k[0] * s,
                                k[0] * k[2] * v - k[1] * s, k[1] * k[2] * v + k[0] * s, k[2] * k[2] * v + c};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
}

// A null on either side has to return without a write. The sevens in m are a marker that no
// rotation matrix contains, so a seven left in place shows that rodrigues returned early.
TEST(HeadPoseSolver, NullInputsWriteNothing) {
    HeadPoseSolver solver;
    FaceRecord face;
    solver.computePose(&face, nullptr);
    EXPECT_TRUE(face.headPose.empty());
    const float r[3] = {0, 0, 1};
    solver.computePose(nullptr, r);
    float m[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    HeadPoseSolver::rodrigues(nullptr, m);
    EXPECT_EQ(m[0], 7.0f);
}

}  // namespace
