#pragma once

#include <span>
#include <vector>

#include "gpu_implement/gl/base/gl_program.h"
#include "face/makeup_regions.h"

namespace qel::video {

// Draws the makeup region mask: face skin yellow, eyebrows green, lips blue,
// the open mouth black and the eye openings red, as triangle strips through
// fixed orders of the region points. Later regions overwrite earlier ones.
class GPUGenMakeupMaskProgram : public GLProgram {
public:
    static constexpr size_t kEyebrowPoints = 13;
    static constexpr size_t kEyePoints = 22;
    static constexpr size_t kFacePoints = 35;
    static constexpr size_t kLipPoints = 64;

    enum : int { kColor, kUseColor };
    static constexpr UniformSpec kUniforms[] = {{"color", UniformKind::kVec4}, {"useColor", UniformKind::kFloat}};

    GPUGenMakeupMaskProgram();
    ~GPUGenMakeupMaskProgram() override;

    void resetRegions();
    // Points in frame pixels; each fails (and clears its region) before the
    // frame size is set or for a list of the wrong size.
    bool setEyebrowRegions(std::span<const MakeupPoint> left, std::span<const MakeupPoint> right);
    bool setEyeRegions(std::span<const MakeupPoint> left, std::span<const MakeupPoint> right);
    bool setFaceRegion(std::span<const MakeupPoint> points);
    bool setLipRegion(std::span<const MakeupPoint> points, bool mouthOpen);

    // Draws every set region into the bound framebuffer, after clearing it.
    void draw() override;

    int width = 0;
    int height = 0;

private:
    void drawStrips(std::span<const float> vertices, int components, std::span<const int> firsts, int count,
                    const float (&colour)[4], float useColor);

    float lipVertices_[kLipPoints * 3] = {};
    float eyeVertices_[kEyePoints * 2 * 2] = {};
    float faceVertices_[kFacePoints * 3] = {};
    float eyebrowVertices_[kEyebrowPoints * 2 * 2] = {};
    std::vector<float> joined_;
    bool lip_ = false;
    bool eyes_ = false;
    bool face_ = false;
    bool eyebrows_ = false;
    bool mouthOpen_ = false;
};

}  // namespace qel::video
