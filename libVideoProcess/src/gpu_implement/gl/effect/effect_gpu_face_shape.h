#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/effect/effect_gpu_face_shape_options.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "face/face_shape_feature.h"
#include "gpu_implement/gl/program/gpu_draw_point_program.h"
#include "gpu_implement/gl/program/gpu_face_shape_program.h"
#include "gpu_implement/gl/program/gpu_remap_program.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

// Reshapes faces along the landmarks of up to two faces: a motion map from
// GPUFaceShapeProgram, applied by GPURemapProgram (which crops 3 % off every
// edge, also without a face). With "show_landmark" on it draws the landmarks
// as green dots.
class EffectGPUFaceShape : public GLEffectBase {
public:
    // The custom-factor keys, the feature group each one scales and its option.
    struct CustomFactorKey {
        const char* key;
        int group;
        float FaceShapeCustomOption::*factor;
    };
    static constexpr CustomFactorKey kCustomFactorKeys[] = {
        {keys::face_shape_custom::kFaceCustomFactor, kCustomFace, &FaceShapeCustomOption::faceCustomFactor},
        {keys::face_shape_custom::kEyeCustomFactor, kCustomEye, &FaceShapeCustomOption::eyeCustomFactor},
        {keys::face_shape_custom::kNoseCustomFactor, kCustomNose, &FaceShapeCustomOption::noseCustomFactor},
        {keys::face_shape_custom::kMouthCustomFactor, kCustomMouth, &FaceShapeCustomOption::mouthCustomFactor},
        {keys::face_shape_custom::kEyebrowCustomFactor, kCustomEyebrow, &FaceShapeCustomOption::eyebrowCustomFactor},
    };

    EffectGPUFaceShape();
    ~EffectGPUFaceShape() override;

    int Init() override;
    void Release() override;
    void UpdateParams() override;

    // The keys this effect reads in a group.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    const FaceShapeOptions& options() const { return options_; }

    // The debug dots: every point of the faces not covered in this frame, as
    // fractions of the output size. False when there is none.
    bool collectLandmarkPoints(std::vector<GPUDrawPointProgram::Point>& out) const;

    GPUFaceShapeProgram* faceShapeProgram() const { return faceShapeProgram_.get(); }

    // Off, the remap is drawn over the whole frame; public for tests.
    bool limitToFaces = true;
    // The output pixels the last frame's remap was drawn in (the rest a
    // cropping copy), when a map moved less than the whole frame; public for tests.
    std::optional<std::array<int, 4>> movedArea;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;

    std::unique_ptr<GPUFaceShapeProgram> faceShapeProgram_;
    std::unique_ptr<GPURemapProgram> remapProgram_;
    // The cropping copy of frames without a map.
    std::unique_ptr<GPURemapProgram> copyProgram_;
    // The map's zero for every pixel, outside the map's reach.
    std::unique_ptr<GPURemapProgram> zeroMotionProgram_;
    // Redraws the rectangle around each eye with its entries at full resolution.
    std::unique_ptr<GPURemapProgram> fineRemapProgram_;
    std::unique_ptr<GPUDrawPointProgram> pointProgram_;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
    std::shared_ptr<const FaceLandmarks> landmarks_;
    FaceShapeOptions options_;
    // The "nothing to shape" warning was given for the current settings.
    bool idleLogged_ = false;
    std::vector<GPUDrawPointProgram::Point> dots_;
};

}  // namespace qel::video
