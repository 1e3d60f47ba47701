#pragma once
// Head angles from the landmark network's rotation vector.

#include "detector_image.h"

namespace qel::face {

class HeadPoseSolver {
public:
    HeadPoseSolver();
    ~HeadPoseSolver();
    HeadPoseSolver(const HeadPoseSolver&) = delete;
    HeadPoseSolver& operator=(const HeadPoseSolver&) = delete;

    // Appends the rotations about x, y and z in degrees to face->headPose.
    // Nothing happens when either pointer is null.
    void computePose(FaceRecord* face, const float* rvec);

    // Rotation vector to a row-major 3 x 3 rotation matrix; a zero vector
    // gives the identity.
    static void rodrigues(const float* rvec, float* matrix);

    bool valid() const { return rotationVector_ != nullptr && rotationMatrix_ != nullptr; }

private:
    float* rotationVector_ = nullptr;  // 3
    float* rotationMatrix_ = nullptr;  // 9
};

}  // namespace qel::face
