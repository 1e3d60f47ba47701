#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/texture_base.h"
#include "gpu_implement/gl/program/face_shape_warp_builder.h"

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
    // The map is the frame divided by 2, 8, 16 or 24 by the smaller side.
    static MapSize motionMapSize(int frameWidth, int frameHeight);

    GPUFaceShapeProgram();
    ~GPUFaceShapeProgram() override;

    void setFrameSize(int width, int height) { warp_.setFrameSize(width, height); }
    void updateLandmarks(std::string_view face0, std::string_view face1, std::string_view box0, std::string_view box1) {
        warp_.updateLandmarks(face0, face1, box0, box1);
    }
    void setStyle(int style, int level) { warp_.setStyle(style, level); }
    void setAreaIntensity(int area, int intensity) { warp_.setAreaIntensity(area, intensity); }
    int styledIntensity(int style, int area) const { return warp_.styledIntensity(style, area); }
    // Process-wide: applies to every face-shape program from its next update.
    static void setCustomFactor(int group, float factor);

    // Renders the map of the last update; leaves no framebuffer bound.
    void draw() override;
    // The last map, or empty when the last draw ran no pass.
    std::shared_ptr<TextureBase> getMotionTexture() const { return motionTexture_; }

    const FaceShapeWarpBuilder& warp() const { return warp_; }

private:
    void drawFace(int face, int passes);

    FaceShapeWarpBuilder warp_;
    std::array<std::shared_ptr<FBOBase>, 2> motionFbo_;
    std::shared_ptr<TextureBase> motionTexture_;
};

}  // namespace qel::video
