#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/option_schema.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_makeup_options.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "face/face_landmarks.h"
#include "face/makeup_components.h"
#include "gpu_implement/gl/effect/makeup_material_path.h"
#include "face/makeup_regions.h"
#include "gpu_implement/gl/program/gpu_draw_point_program.h"
#include "gpu_implement/gl/resources/argb_frame.h"

namespace qel::video {

class BaseRenderProgram;
class GPUGenMakeupMaskProgram;
class GPUGaussianBlurHighProgram;
class GPUMakeupComponent;

// Anchor points of a material image: its pixels, x right, y down from the first row.
struct MakeupAnchorSet {
    std::vector<MakeupPoint> points;
};

struct MakeupComponentState {
    int id = 0;
    int regionClass = kMakeupRegionNone;
    int style = 0;         // material number; below 1 switches the component off
    float strength = 1.f;  // above 0 to draw; the alpha of the colour parameters
    int colourIndex = 0;   // row of the component's colour table; 0 keeps the material's colours
    bool valid = false;    // image and anchors of the current style are cached
    float customFactor = 1.f;
    int blendType = kMakeupBlendNormal;
    int uploadedStyle = -1;                                        // the style whose image the component texture holds
    std::unordered_map<int, std::shared_ptr<ARGBFrame>> textures;  // by style
    std::unordered_map<int, MakeupAnchorSet> anchors;              // by style
};

// Lays makeup components (blush, lips, brows, eye shadow, lashes, pupils ...)
// over the first uncovered face of the frame: each component's material is
// mapped into its landmark region through a fitted perspective matrix,
// confined by a blurred region mask and blended with the image below.
class EffectMakeup : public GLEffectBase {
public:
    EffectMakeup();
    ~EffectMakeup() override;

    int Init() override;
    void Release() override;
    void UpdateParams() override;

    // The keys this effect reads in a group.
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group);
    const MakeupEffectOptions& options() const { return options_; }

    static int regionClassOf(int id) { return makeupRegionClassOf(id); }

    // `base` is the component's material base under the makeup root.
    void setComponent(int id, int style, float strength, int colourIndex, int blendType, std::string_view base,
                      float customFactor);
    bool loadComponentMaterial(MakeupComponentState& record, std::string_view base, int style);

    const MakeupComponentState* component(int id) const;
    float styleIntensity() const { return options_.style.styleIntensity; }
    // Off: every component reads a copy of the rectangle it covers, as it
    // does where texture barriers are missing (for tests to compare against).
    bool readTargetInPlace = true;

    // Draw calls of the last Draw (mask, blurs, copies, components).
    int lastPassCount() const { return passCount_; }
    // The components the last Draw composed, in order.
    const std::vector<int>& lastDrawList() const { return drawList_; }
    // Mask and blur framebuffers of the last Draw (empty before one).
    const std::shared_ptr<FBOBase>& maskFBO() const { return maskFBO_; }
    const std::shared_ptr<FBOBase>& blurFBO() const { return blurFBO_; }

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    void readLandmarks(const FaceLandmarks& faces);
    void computeRegion(int regionClass);
    const MakeupRegion* region(int regionClass) const;
    float eyeOpenness(bool left) const;
    bool isMouthOpen() const;
    bool prepareFramebuffers();
    void drawMask();
    bool composeComponents(const std::vector<int>& ids);
    // Components of one pass share its draw.
    static int passOf(int regionClass);
    void uploadMaterial(MakeupComponentState& record);
    // Where the component is drawn this frame (its matrix fitted), or none when it cannot be.
    MakeupRegion* layerPlace(MakeupComponentState& record);
    // One draw of components that layerPlace places, in order.
    void drawRun(const std::vector<int>& ids, bool inPlace);
    void setLayer(GPUMakeupComponent& program, size_t slot, MakeupComponentState& record,
                  const std::array<int, 4>& passRect);
    static bool canReadTarget();
    // Leaves `target` bound; with a rectangle only that part is copied.
    void copyInto(TextureBase* texture, FBOBase& target, const std::array<int, 4>* rect = nullptr);
    void drawLandmarks();
    void reportUnusableFile(const std::string& path, const char* why);

    std::shared_ptr<BaseRenderProgram> copyProgram_;
    std::shared_ptr<GPUGenMakeupMaskProgram> maskProgram_;
    std::shared_ptr<GPUGaussianBlurHighProgram> blurProgram_;
    std::map<int, MakeupComponentState> components_;
    std::vector<int> drawOrder_;

    // The pupil size threshold is read, not used by any drawing step.
    MakeupEffectOptions options_;
    MakeupMaterialRoot root_;
    // Material files already reported as unusable: one line each, not one per update.
    std::set<std::string> reportedFiles_;

    // Per frame.
    std::vector<MakeupPoint> landmarks_;
    std::array<MakeupRegion, 7> regions_;
    std::array<bool, 7> regionBuilt_{};
    MakeupEyePoints leftEye_;
    MakeupEyePoints rightEye_;
    bool lipCovered_ = false;
    int rotation_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    std::vector<int> drawList_;
    int passCount_ = 0;

    std::shared_ptr<FBOBase> maskFBO_;
    std::shared_ptr<FBOBase> blurFBO_;
    std::shared_ptr<FBOBase> blurScratchFBO_;
    GLuint blitSource_ = 0;              // read framebuffer of the blits
    std::shared_ptr<FBOBase> belowFBO_;  // the picture below an Overlay or brightness component
    // By the components they draw, in order.
    std::map<std::vector<int>, std::shared_ptr<GPUMakeupComponent>> runPrograms_;
    std::map<int, std::shared_ptr<GLTexture>> componentTextures_;
    std::unique_ptr<GPUDrawPointProgram> pointProgram_;
    std::vector<GPUDrawPointProgram::Point> dots_;
};

}  // namespace qel::video
