#pragma once

#include <array>
#include <optional>
#include <memory>
#include <string_view>
#include <vector>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/texture_base.h"
#include "face/face_shape_warp_builder.h"

namespace qel::video {

// Turns the landmarks of up to two faces into a motion map: one pass per face
// with warp entries into a framebuffer at a fraction of the frame size, each
// pass adding its face to the previous pass's map. GPURemapProgram applies it.
// The setters touch no GL object and may run without a current context.
class GPUFaceShapeProgram : public GLProgram {
public:
    static constexpr char kMotionTexture[] = "motionTex";

    struct MapSize {
        int width;
        int height;
    };
    // A scale entry the remap evaluates at every output pixel: the eye
    // entries reach a few map texels at most (a texel is 16 pixels at 720p,
    // an eye 20-40), so the map alone would blur them away.
    struct FineEntry {
        float x, y;            // centre, frame pixels
        float ratioX, ratioY;  // axis weights of the distance
        float a, b, c;         // fall-off break points, pupil distances
        float scale;           // strength times the pupil distance
        float pupilDist;       // frame pixels
        float dirX, dirY;      // the face's horizontal unit vector
        int face;
    };
    static constexpr int kMaxFineEntries = 8;
    // Whether the remap evaluates entries of this part in place of the map.
    static bool isFinePart(int part);
    // The map is the frame divided by 2, 8, 16 or 24 by the smaller side.
    static MapSize motionMapSize(int frameWidth, int frameHeight);

    static constexpr int kMaxEntries = FaceShapeWarpBuilder::kMaxEntries;
    enum : int {
        kWorld,
        kWidth,
        kHeight,
        kFirst,
        kLmCount,
        kLmMode,
        kLmCoord,
        kLmDelta,
        kLmScale,
        kLmRatio,
        kLmFactor,
        kPupilDist,
        kHDir,
        kFaceBox,
        kMotion,
    };
    static constexpr UniformSpec kUniforms[] = {
        {"World", UniformKind::kMat4},
        {"uWidth", UniformKind::kInt},
        {"uHeight", UniformKind::kInt},
        {"uFirst", UniformKind::kInt},
        {"lmCount", UniformKind::kInt},
        {"lmMode", UniformKind::kInt, kMaxEntries},
        {"lmCoord", UniformKind::kVec2, kMaxEntries},
        {"lmDelta", UniformKind::kVec2, kMaxEntries},
        {"lmScale", UniformKind::kFloat, kMaxEntries},
        {"lmRatio", UniformKind::kVec2, kMaxEntries},
        {"lmFactor", UniformKind::kVec3, kMaxEntries},
        {"pupilDist", UniformKind::kFloat},
        {"hDir", UniformKind::kVec2},
        {"faceBox", UniformKind::kVec4},
        {kMotionTexture, UniformKind::kSampler},
    };

    GPUFaceShapeProgram();
    ~GPUFaceShapeProgram() override;

    void setFrameSize(int width, int height) { warp_.setFrameSize(width, height); }
    void updateLandmarks(const FaceLandmarks& landmarks) { warp_.updateLandmarks(landmarks); }
    void setStyle(int style, int level) { warp_.setStyle(style, level); }
    void setAreaIntensity(int area, int intensity) { warp_.setAreaIntensity(area, intensity); }
    int styledIntensity(int style, int area) const { return warp_.styledIntensity(style, area); }
    // Process-wide: applies to every face-shape program from its next update.
    static void setCustomFactor(int group, float factor);

    // Renders the map of the last update; leaves no framebuffer bound.
    void draw() override;
    // The last map, or empty when the last draw ran no pass.
    std::shared_ptr<TextureBase> getMotionTexture() const { return motionTexture_; }
    // True when the driver refused the map's framebuffers at the last draw.
    bool mapRefused() const { return mapRefused_; }
    // The entries of the last draw that the map left out, for the remap.
    const std::vector<FineEntry>& fineEntries() const { return fine_; }
    // The frame-pixel box (x0, y0, x1, y1) outside which the last map holds
    // no displacement, the reach of its texels' filtering included; x0 > x1
    // when it holds none anywhere.
    const std::array<float, 4>& motionBox() const { return motionBox_; }
    // A texel of the last map outside motionBox, if a corner one is.
    std::optional<std::array<int, 2>> zeroTexel() const;

    const FaceShapeWarpBuilder& warp() const { return warp_; }

private:
    void drawFace(int face, int passes);
    // The frame-pixel box (x0, y0, x1, y1) outside which the entries, with
    // these scales, move nothing.
    static std::array<float, 4> reachBox(const FaceShapeWarpBuilder::WarpEntries& e, float pupilDist,
                                         const std::array<float, FaceShapeWarpBuilder::kMaxEntries>& scale);

    FaceShapeWarpBuilder warp_;
    std::array<std::shared_ptr<FBOBase>, 2> motionFbo_;
    std::shared_ptr<TextureBase> motionTexture_;
    bool mapRefused_ = false;
    std::vector<FineEntry> fine_;
    std::array<float, 4> motionBox_{};
};

}  // namespace qel::video
