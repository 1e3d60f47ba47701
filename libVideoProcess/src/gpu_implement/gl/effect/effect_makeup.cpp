/*
 * Draws makeup onto one face of a frame. UpdateParams turns engine options into a record for each
 * component and loads its picture and anchor points. drawEffect then reads the landmarks, computes
 * face regions, draws a mask and a blurred copy of it, and composes the components over a copy of
 * the input. The steps share components_, regions_ and the framebuffers, so their order matters:
 * landmarks before regions, regions before the mask, the mask before composing. Without a face or
 * a drawable component the input is only copied.
 */
#include "gpu_implement/gl/effect/effect_makeup.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/effect_ids.h"
#include "engine/low_end_device.h"
#include "vistrel/parameter_keys.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "face/warp_math.h"
#include "gpu_implement/gl/program/base_render_program.h"
#include "gpu_implement/gl/program/gpu_draw_point_program.h"
#include "gpu_implement/gl/program/gpu_gen_makeup_mask_program.h"
#include "gpu_implement/gl/program/gpu_makeup_component.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "face/face_landmarks.h"
#include "face/landmark_text_reader.h"
#include "util/regular_file.h"

namespace qel::video {
namespace {

// An anchor file holds a few hundred numbers.
constexpr size_t kAnchorFileMaxBytes = 1 << 20;
constexpr float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A range test: the ids between these two must stay one unbroken block of eye components. drawMask
// walks the same range.
bool isEyeComponent(int id) { return id >= kMakeupEyeshadowLeft && id <= kMakeupScreenEyeshadowRight; }
bool isPupil(int id) { return id == kMakeupPupilLeft || id == kMakeupPupilRight; }

// Pairs of numbers until one fails to read; a trailing single number is dropped.
bool readAnchors(const std::string& path, MakeupAnchorSet& out) {
    const std::optional<std::string> read = readRegularFile(path, kAnchorFileMaxBytes);
    if (!read) return false;
    const std::string& text = *read;
    std::vector<float> values(kLandmarkTextMaxValues);
    const size_t count = scanLandmarkText(text, values);
    out.points.clear();
    // Seven values give three points. The test is i + 1 < count because count - 1 would wrap
    // around when the file holds no numbers.
    for (size_t i = 0; i + 1 < count; i += 2) out.points.push_back({values[i], values[i + 1]});
    return true;
}

}  // namespace

VE_DEFINE_EFFECT_FACTORY(EffectMakeup)

EffectMakeup::EffectMakeup() : GLEffectBase(kInnerMakeup, kNodeEffect, false) {
    landmarks_.reserve(kMakeupLandmarkCount);
    Init();
}

EffectMakeup::~EffectMakeup() { VE_LOGD("EffectMakeup destruct"); }

int EffectMakeup::Init() {
    copyProgram_ = std::make_shared<BaseRenderProgram>();
    maskProgram_ = std::make_shared<GPUGenMakeupMaskProgram>();
    blurProgram_ = std::make_shared<GPUGaussianBlurHighProgram>();
    // Clearing the records drops their decoded pictures and anchors, so UpdateParams has to load
    // them again after an Init. The order of the component table becomes the drawing order, which
    // decides what lies on top.
    drawOrder_.clear();
    components_.clear();
    for (const MakeupComponentInfo& info : makeupComponents()) {
        drawOrder_.push_back(info.id);
        MakeupComponentState& record = components_[info.id];
        record.id = info.id;
    }
    return kVeOk;
}

const MakeupComponentState* EffectMakeup::component(int id) const {
    const auto it = components_.find(id);
    return it != components_.end() ? &it->second : nullptr;
}

void EffectMakeup::UpdateParams() {
    VEValue value;
    const bool enableGiven = getEffectParam(value, keys::makeup::kGroup, keys::makeup::kEnable);
    // An absent key takes its default again; the landmark view keeps its last setting.
    MakeupEffectOptions read;
    read.debug = options_.debug;
    if (engine != nullptr) {
        readGroup(*engine, keys::makeup::kGroup, read.makeup);
        readGroup(*engine, keys::makeup_custom::kGroup, read.custom);
        readGroup(*engine, keys::style_makeup::kGroup, read.style);
        readGroup(*engine, keys::debug::kGroup, read.debug);
    }
    // Replaced as a whole before SetEnable and the component loop, which both read the new values.
    options_ = std::move(read);
    if (enableGiven) SetEnable(options_.makeup.enableMu);

    std::string configuredRoot;
    const std::string& materialFolder = options_.makeup.resPath;
    if (getEffectParam(value, keys::engine::kGroup, keys::engine::kMakeupRoot)) configuredRoot = value.toString();
    // With no folder at all the components keep their last state, unlike a refused folder below,
    // which makes them invalid.
    if (configuredRoot.empty() && materialFolder.empty()) {
        VE_LOGE("Makeup root is empty");
        return;
    }
    if (!root_.assign(configuredRoot, materialFolder)) {
        // No material of a refused folder is drawn.
        for (auto& [id, record] : components_) record.valid = false;
        return;
    }

    // The type of the fallback also selects the type of option searched for, so a colour or style
    // must pass int32_t and a strength or factor must pass float.
    const auto option = [](const auto& group, std::string_view key, auto fallback) {
        const auto* member = findOption<decltype(fallback)>(group, key);
        return member != nullptr ? *member : fallback;
    };
    for (const MakeupComponentInfo& info : makeupComponents()) {
        const float customFactor = option(options_.custom, info.customFactorKey, 0.0f);
        const int colour = option(options_.makeup, info.colourKey, int32_t{0});
        const float strength = option(options_.makeup, info.strengthKey, 0.0f);
        const int style = option(options_.makeup, info.styleKey, int32_t{0});
        setComponent(info.id, style, strength, colour, info.blendType, info.base, customFactor);
    }
}

std::vector<OptionKeyInfo> EffectMakeup::optionKeys(std::string_view group) {
    if (group == keys::makeup::kGroup) return describeOptions<MakeupOptions>();
    if (group == keys::makeup_custom::kGroup) return describeOptions<MakeupCustomOption>();
    if (group == keys::style_makeup::kGroup) return describeOptions<StyleMakeupOption>();
    if (group == keys::debug::kGroup) return describeOptions<LandmarkDebugOption>();
    return {};
}

// Stores the settings first and judges them afterwards, so a component that is switched off still
// has its latest colour, style and strength on record. Its decoded pictures stay too, and
// switching it on again needs no new decode.
void EffectMakeup::setComponent(int id, int style, float strength, int colourIndex, int blendType,
                                std::string_view base, float customFactor) {
    MakeupComponentState& record = components_[id];
    record.id = id;
    record.regionClass = regionClassOf(id);
    record.colourIndex = colourIndex;
    record.blendType = blendType;
    record.style = style;
    record.strength = strength;
    // Zero, which is also the fallback for an absent key, keeps the factor set before.
    if (customFactor > 0.f) record.customFactor = customFactor;
    // Negating the comparison makes a NaN strength count as off as well, which strength <= 0 would
    // let through.
    if (style < 1 || !(strength > 0.f)) {
        record.valid = false;
        return;
    }
    record.valid = loadComponentMaterial(record, base, style);
}

// Makes one style of a component ready and returns whether it can be drawn, which takes both a
// decoded picture and at least one anchor point. Pictures are cached by style, but the file is
// checked on each call, so a component whose PNG has gone becomes invalid even when its picture is
// cached.
bool EffectMakeup::loadComponentMaterial(MakeupComponentState& record, std::string_view base, int style) {
    record.valid = false;
    const std::optional<std::string> png = root_.materialFile(base, style, ".png");
    if (!png) return false;
    if (!canOpenRegularFile(*png)) {
        reportUnusableFile(*png, "missing or not a regular file");
        return false;
    }
    if (record.textures.find(style) == record.textures.end()) {
        std::shared_ptr<ARGBFrame> image = ImageUtil::loadPngFromFile(png->c_str());
        if (!image) {
            reportUnusableFile(*png, "not a PNG picture that decodes");
            return false;
        }
        record.textures[style] = std::move(image);
        const std::optional<std::string> txt = root_.materialFile(base, style, ".txt");
        MakeupAnchorSet anchors;
        if (!txt) {
            // Refused by the root check, which has said why.
        } else if (!readAnchors(*txt, anchors)) {
            reportUnusableFile(*txt, "missing or not a regular file");
        } else if (anchors.points.empty()) {
            reportUnusableFile(*txt, "holds no anchor points");
        } else {
            record.anchors[style] = std::move(anchors);
        }
    }
    // Looked up again rather than taken from the branch above, because a cached style skips that
    // branch.
    const auto anchors = record.anchors.find(style);
    record.valid = anchors != record.anchors.end() && !anchors->second.points.empty();
    return record.valid;
}

void EffectMakeup::reportUnusableFile(const std::string& path, const char* why) {
    // insert reports true only for a path not seen before, so a bad file is logged once although
    // each UpdateParams may try it again.
    if (reportedFiles_.insert(path).second) VE_LOGW("makeup component left out: %s: %s", path.c_str(), why);
}

// Starts a new frame: picks one of two faces and copies its points. An empty landmarks_ afterwards
// means there is no usable face, and drawEffect then only copies the input.
void EffectMakeup::readLandmarks(const FaceLandmarks& faces) {
    rotation_ = faces.rotation;
    // Regions still hold the places of the previous frame. Without this reset, region and
    // layerPlace would hand them out for the new one.
    regionBuilt_.fill(false);

    std::array<bool, 2> faceCovered{};
    std::array<bool, 2> lipCovered{};
    for (size_t i = 0; i < 2; ++i) {
        faceCovered[i] = faces.faces[i].covered;
        lipCovered[i] = faces.faces[i].lipCovered;
    }
    const MakeupFaceChoice choice = chooseMakeupFace(faceCovered, lipCovered);
    lipCovered_ = choice.lipCovered;

    landmarks_.clear();
    if (choice.face < 0) return;
    const std::span<const MakeupPoint> points = faces.faces[static_cast<size_t>(choice.face)].scanned();
    landmarks_.assign(points.begin(), points.end());
}

// Fills the slot of one region class from the current landmarks and frame size, so readLandmarks
// and the frame size must come first. The two eye classes also fill the eye points that
// eyeOpenness reads.
void EffectMakeup::computeRegion(int regionClass) {
    if (landmarks_.empty() || regionClass <= 0 || regionClass >= static_cast<int>(regions_.size())) return;
    const size_t slot = static_cast<size_t>(regionClass);
    MakeupEyePoints* eye = regionClass == kMakeupRegionLeftEye    ? &leftEye_
                           : regionClass == kMakeupRegionRightEye ? &rightEye_
                                                                  : nullptr;
    computeMakeupRegion(landmarks_, regionClass, frameWidth_, frameHeight_, rotation_, regions_[slot], eye);
    // Set even when the computed region is not valid; readers have to test both, as region and
    // layerPlace do.
    regionBuilt_[slot] = true;
}

const MakeupRegion* EffectMakeup::region(int regionClass) const {
    if (regionClass <= 0 || regionClass >= static_cast<int>(regions_.size())) return nullptr;
    const size_t slot = static_cast<size_t>(regionClass);
    return regionBuilt_[slot] && regions_[slot].valid ? &regions_[slot] : nullptr;
}

// Meaningful only after computeRegion has run for that eye in this frame.
float EffectMakeup::eyeOpenness(bool left) const { return makeupEyeOpenness(landmarks_, left ? leftEye_ : rightEye_); }

bool EffectMakeup::isMouthOpen() const { return makeupMouthOpen(landmarks_, options_.custom.lipOpenThreshold); }

// Copies by a framebuffer blit where possible and by a draw otherwise. Either way target is left
// bound and one pass is counted, so callers unbind it themselves. A rect limits the copy to that
// part of the target.
void EffectMakeup::copyInto(TextureBase* texture, FBOBase& target, const std::array<int, 4>* rect) {
    if (blitTexture(texture, target, blitSource_, rect)) {
        // Bound explicitly so that this path ends in the same state as the draw below.
        target.bindFrameBuffer();
        ++passCount_;
        return;
    }
    target.bindFrameBuffer();
    if (rect != nullptr) {
        glEnable(GL_SCISSOR_TEST);
        glScissor((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]);
    }
    copyProgram_->setTexture(BaseRenderProgram::kBaseTexture, texture);
    copyProgram_->draw();
    ++passCount_;
    // Left on, the scissor would clip the draws that follow.
    if (rect != nullptr) glDisable(GL_SCISSOR_TEST);
}

// Stops at the first framebuffer that cannot be made. The blur needs two of the same size, since
// its second pass cannot read the texture it writes.
bool EffectMakeup::prepareFramebuffers() {
    const MakeupMaskSize size = makeupMaskSize(frameWidth_, frameHeight_, makeupMaskScale(isLowEndDevice(engine)));
    return ensureFramebuffer(maskFBO_, size.maskWidth, size.maskHeight) &&
           ensureFramebuffer(blurFBO_, size.blurWidth, size.blurHeight) &&
           ensureFramebuffer(blurScratchFBO_, size.blurWidth, size.blurHeight);
}

int EffectMakeup::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!enabled) return kVeNotReady;
    if (!inputTexture) return kVeNotInitialized;
    if (!copyProgram_ || !maskProgram_ || !blurProgram_) return kVeFailed;
    readLandmarks(*faceLandmarksOf(*frame));
    drawList_.clear();
    passCount_ = 0;
    if (landmarks_.empty()) {
        copyInto(inputTexture.get(), *outputFBO);
        outputFBO->unbindFrameBuffer();
        return kVeOk;
    }
    // Set before prepareFramebuffers and computeRegion, which both work from these sizes.
    frameWidth_ = outputFBO->width;
    frameHeight_ = outputFBO->height;
    if (!prepareFramebuffers()) return kVeFailed;

    // Both eyes are computed first because the openness test reads their points. drawMask and
    // layerPlace use the same regions later without computing them again.
    computeRegion(kMakeupRegionLeftEye);
    computeRegion(kMakeupRegionRightEye);
    const bool leftOpen = eyeOpenness(true) >= options_.custom.eyeCloseThreshold;
    const bool rightOpen = eyeOpenness(false) >= options_.custom.eyeCloseThreshold;
    for (int id : drawOrder_) {
        const MakeupComponentState& record = components_[id];
        if (!record.valid) continue;
        // A closed eye loses its makeup, except for the pupils, which this test lets through. With
        // a threshold of 0.2, an openness of 0.15 counts as closed and 0.2 as open.
        if (isEyeComponent(id) && !isPupil(id)) {
            const bool open = record.regionClass == kMakeupRegionLeftEye ? leftOpen : rightOpen;
            if (!open) continue;
        }
        drawList_.push_back(id);
    }

    if (drawList_.empty()) {
        copyInto(inputTexture.get(), *outputFBO);
        outputFBO->unbindFrameBuffer();
    } else {
        drawMask();
        // Fails only when the framebuffer for the picture below cannot be made; the output then
        // already holds the plain input.
        if (!composeComponents(drawList_)) return kVeFailed;
    }
    // Drawn last so that the points lie on top of the makeup.
    if (options_.debug.showLandmark) drawLandmarks();
    return kVeOk;
}

// Computes the regions the valid components need, draws them into maskFBO_ and blurs the result
// into blurFBO_. The regions built here are also what layerPlace looks up, so a component whose
// region is not computed is not drawn.
void EffectMakeup::drawMask() {
    auto valid = [&](int id) { return components_[id].valid; };
    // The program is reused between frames, so regions of the previous frame must not carry over.
    maskProgram_->resetRegions();
    maskProgram_->width = frameWidth_;
    maskProgram_->height = frameHeight_;
    if (valid(kMakeupBlush) || valid(kMakeupFacial)) {
        computeRegion(kMakeupRegionFace);
        if (const MakeupRegion* face = region(kMakeupRegionFace)) maskProgram_->setFaceRegion(face->maskPoints);
    }
    // One valid brow is enough to compute both, and the mask takes them only as a pair.
    if (valid(kMakeupEyebrowLeft) || valid(kMakeupEyebrowRight)) {
        computeRegion(kMakeupRegionLeftEyebrow);
        computeRegion(kMakeupRegionRightEyebrow);
        const MakeupRegion* left = region(kMakeupRegionLeftEyebrow);
        const MakeupRegion* right = region(kMakeupRegionRightEyebrow);
        if (left && right) maskProgram_->setEyebrowRegions(left->maskPoints, right->maskPoints);
    }
    // A covered mouth leaves the lip region unbuilt. That keeps the lips out of the mask and also
    // makes layerPlace turn the lip component away.
    if (valid(kMakeupLip) && !lipCovered_) {
        computeRegion(kMakeupRegionLip);
        if (const MakeupRegion* lip = region(kMakeupRegionLip))
            maskProgram_->setLipRegion(lip->maskPoints, isMouthOpen());
    }
    bool anyEye = false;
    for (int id = kMakeupEyeshadowLeft; id <= kMakeupScreenEyeshadowRight; ++id) anyEye = anyEye || valid(id);
    if (anyEye) {
        const MakeupRegion* left = region(kMakeupRegionLeftEye);
        const MakeupRegion* right = region(kMakeupRegionRightEye);
        if (left && right) maskProgram_->setEyeRegions(left->maskPoints, right->maskPoints);
    }
    maskFBO_->bindFrameBuffer();
    maskProgram_->draw();
    maskFBO_->unbindFrameBuffer();

    // The blur is split into a horizontal and a vertical pass. Each offset is one texel along its
    // own axis: a framebuffer 180 wide gives 1/180 across and 0 down.
    blurScratchFBO_->bindFrameBuffer();
    blurProgram_->setTexelOffset(1.f / static_cast<float>(blurScratchFBO_->width), 0.f);
    blurProgram_->setSrcImageTex(maskFBO_->colorTexture.get());
    blurProgram_->draw();
    blurScratchFBO_->unbindFrameBuffer();

    blurFBO_->bindFrameBuffer();
    blurProgram_->setTexelOffset(0.f, 1.f / static_cast<float>(blurFBO_->height));
    blurProgram_->setSrcImageTex(blurScratchFBO_->colorTexture.get());
    blurProgram_->draw();
    blurFBO_->unbindFrameBuffer();
    // One mask pass and two blur passes.
    passCount_ += 3;
}

// Asked once and kept for the life of the process, so the first call needs a current GL context.
// Version 4.5 has the barrier built in; an older one needs the extension.
bool EffectMakeup::canReadTarget() {
    // A fragment may read the texel it writes after a texture barrier.
    static const bool supported = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_texture_barrier");
    return supported;
}

bool EffectMakeup::composeComponents(const std::vector<int>& ids) {
    // Every pass draws straight into the output and reads the picture below
    // from it; without texture barriers, from a copy of its rectangle.
    copyInto(inputTexture.get(), *outputFBO);
    outputFBO->unbindFrameBuffer();
    const bool inPlace = readTargetInPlace && canReadTarget();
    // The copy of the picture below is needed only without texture barriers.
    if (!inPlace && !ensureFramebuffer(belowFBO_, outputFBO->width, outputFBO->height)) return false;
    // Uploads go through the active texture unit: done before any sampler is bound.
    for (int id : ids) uploadMaterial(components_[id]);
    std::vector<int> drawable;
    for (int id : ids) {
        if (layerPlace(components_[id]) != nullptr) drawable.push_back(id);
    }
    // Runs of components of one pass, in drawing order: each pass draws its
    // components one after the other, so every pixel takes them in the order
    // separate draws would give.
    std::vector<int> run;
    // Left brow, right brow, lip gives two runs: the brows share a pass, and the lip starts
    // another. A run also ends when it reaches kMaxLayers. The end of the list is tested first,
    // which keeps drawable[i + 1] within bounds.
    for (size_t i = 0; i < drawable.size(); ++i) {
        run.push_back(drawable[i]);
        const bool runEnds =
            i + 1 == drawable.size() ||
            passOf(components_[drawable[i + 1]].regionClass) != passOf(components_[drawable[i]].regionClass) ||
            run.size() == GPUMakeupComponent::kMaxLayers;
        if (!runEnds) continue;
        drawRun(run, inPlace);
        run.clear();
    }
    return true;
}

int EffectMakeup::passOf(int regionClass) {
    // The brows together, the eyes together. The lips stay out of the face's
    // passes: their mask taps would run over the whole face.
    switch (regionClass) {
        case kMakeupRegionLeftEyebrow:
        case kMakeupRegionRightEyebrow:
            return kMakeupRegionLeftEyebrow;
        case kMakeupRegionLeftEye:
        case kMakeupRegionRightEye:
            return kMakeupRegionLeftEye;
        default:
            return regionClass;
    }
}

// Brings the texture of a component up to its current style, and does nothing when that style is
// already there. Each component id has one texture, so a new style overwrites the old one and
// uploadedStyle tells which one it holds.
void EffectMakeup::uploadMaterial(MakeupComponentState& record) {
    const auto image = record.textures.find(record.style);
    if (image == record.textures.end() || !image->second || record.uploadedStyle == record.style) return;
    std::shared_ptr<GLTexture>& texture = componentTextures_[record.id];
    if (!texture) texture = std::make_shared<GLTexture>();
    const ARGBFrame& frame = *image->second;
    // Storage is made anew only when the size changes; the pixels go in with Update in both cases.
    if (texture->width != frame.width || texture->height != frame.height) {
        texture->Load(nullptr, 0, frame.width, frame.height, kPixelRGBA8);
    }
    texture->Update(frame.data.data(), 0, frame.width, frame.height, kPixelRGBA8);
    record.uploadedStyle = record.style;
}

// Returns the region a component is drawn in, with its matrix fitted, or nullptr when something is
// lacking: an uploaded texture of the current style, a region built in this frame, or anchor
// points. It must run after uploadMaterial, or a newly chosen style would be turned away.
MakeupRegion* EffectMakeup::layerPlace(MakeupComponentState& record) {
    const auto texture = componentTextures_.find(record.id);
    if (texture == componentTextures_.end() || record.uploadedStyle != record.style) return nullptr;
    if (record.regionClass <= 0 || record.regionClass >= static_cast<int>(regions_.size())) return nullptr;
    const size_t slot = static_cast<size_t>(record.regionClass);
    if (!regionBuilt_[slot] || !regions_[slot].valid) return nullptr;
    MakeupRegion& place = regions_[slot];
    const auto anchors = record.anchors.find(record.style);
    if (anchors == record.anchors.end() || anchors->second.points.empty() || place.localPoints.empty()) {
        return nullptr;
    }
    // An existing matrix is reused, since drawRun and setLayer ask for the same place again after
    // composeComponents has.
    if (place.matrix.empty()) fitHomography(place.localPoints, anchors->second.points, place.matrix);
    return place.matrix.size() == 9 ? &place : nullptr;
}

// Draws the components of one run in a single pass. The ids must have passed layerPlace in
// composeComponents, because the result is dereferenced here without a test.
void EffectMakeup::drawRun(const std::vector<int>& ids, bool inPlace) {
    // The pass covers the rectangles of all its components.
    float x0 = 0.f, y0 = 0.f, x1 = 0.f, y1 = 0.f;
    for (size_t i = 0; i < ids.size(); ++i) {
        const MakeupRegion& place = *layerPlace(components_[ids[i]]);
        // Grows one rectangle around the others: x 100 with width 50 and x 130 with width 80 give
        // x0 = 100 and x1 = 210, a pass 110 wide.
        x0 = i == 0 ? place.x : std::min(x0, place.x);
        y0 = i == 0 ? place.y : std::min(y0, place.y);
        x1 = i == 0 ? place.x + place.width : std::max(x1, place.x + place.width);
        y1 = i == 0 ? place.y + place.height : std::max(y1, place.y + place.height);
    }
    // Programs are cached by the exact list of ids in order. Blend types are built in when the
    // program is made and are not part of the key, so the blend type of an id has to stay the
    // same.
    std::shared_ptr<GPUMakeupComponent>& program = runPrograms_[ids];
    if (!program) {
        std::vector<MakeupLayer> layers;
        for (int id : ids) layers.push_back({id, components_[id].blendType});
        program = std::make_shared<GPUMakeupComponent>(layers);
    }
    if (program->layerCount() != ids.size()) return;
    const std::array<int, 4> rect = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                     static_cast<int>(y1 - y0)};
    if (inPlace) {
        program->setBaseTex(outputFBO->colorTexture);
    } else {
        // Only the rectangle of this pass is copied. It has to be copied anew for each run, as
        // earlier runs have changed the output.
        copyInto(outputFBO->colorTexture.get(), *belowFBO_, &rect);
        belowFBO_->unbindFrameBuffer();
        program->setBaseTex(belowFBO_->colorTexture);
    }
    outputFBO->bindFrameBuffer();
    // Makes what earlier runs wrote to the output visible to the texture reads of this draw.
    if (inPlace) glTextureBarrier();
    program->setCanvas(frameWidth_, frameHeight_, 0, false);
    program->setGenMaskTex(blurFBO_->colorTexture);
    program->setRegionMaskTex(maskFBO_->colorTexture);
    program->setFboSize(frameWidth_, frameHeight_);
    // Slot numbers follow the order of ids, the same order in which the layers were given to the
    // program.
    for (size_t slot = 0; slot < ids.size(); ++slot) setLayer(*program, slot, components_[ids[slot]], rect);
    program->setDrawRect(x0, y0, x1 - x0, y1 - y0);
    program->setModelMatrix(kIdentity4);
    program->draw();
    ++passCount_;
    outputFBO->unbindFrameBuffer();
}

void EffectMakeup::setLayer(GPUMakeupComponent& program, size_t slot, MakeupComponentState& record,
                            const std::array<int, 4>& passRect) {
    const MakeupRegion& place = *layerPlace(record);
    const std::shared_ptr<GLTexture>& texture = componentTextures_[record.id];
    program.setMakeupTex(texture, slot);
    program.setMakeupTexSize(texture->width, texture->height, slot);

    // An index outside the table selects no colour change.
    const std::optional<MakeupRgb> row = makeupColour(record.id, record.colourIndex);
    // Pupils have no colour table: their material keeps its own colours.
    const MakeupRgb rgb = row.value_or(MakeupRgb{0, 0, 0});
    // Colours go from 0..255 to 0..1, and the style intensity scales the strength: 0.5 * 0.8 gives
    // 0.4.
    program.setMakeupParams(rgb.r / 255.f, rgb.g / 255.f, rgb.b / 255.f,
                            options_.style.styleIntensity * record.strength, slot);
    // Index 0 keeps the colours of the material even if the table has a row for it.
    program.setReplaceColor(record.colourIndex > 0 && row.has_value(), slot);
    program.setCustomFactor(record.customFactor, slot);
    program.setTransform(place.matrix.data(), slot);
    program.setViewport(place.x, place.y, place.width, place.height, slot);
    // A component that covers the whole pass needs no bounds of its own.
    const std::array<int, 4> own = {static_cast<int>(place.x), static_cast<int>(place.y), static_cast<int>(place.width),
                                    static_cast<int>(place.height)};
    if (own == passRect) {
        // Bounds from -1e9 to 1e9 take in any pixel of the pass.
        program.setComponentRect(-1e9f, -1e9f, 2e9f, 2e9f, slot);
    } else {
        program.setComponentRect(place.x, place.y, place.width, place.height, slot);
    }
}

void EffectMakeup::drawLandmarks() {
    constexpr size_t kFaceSet = 106;
    if (!pointProgram_) pointProgram_ = std::make_unique<GPUDrawPointProgram>();
    if (landmarks_.empty() || frameWidth_ < 1 || frameHeight_ < 1) return;
    pointProgram_->setSize(outputFBO->width, outputFBO->height);
    // The 106-point set in green, the rest in blue.
    auto drawRange = [&](size_t first, size_t last, float g, float b) {
        dots_.clear();
        for (size_t i = first; i < last; ++i) {
            dots_.push_back({landmarks_[i].x / static_cast<float>(frameWidth_),
                             landmarks_[i].y / static_cast<float>(frameHeight_)});
        }
        pointProgram_->setPoints(dots_, 0.f, g, b);
        drawPass(*pointProgram_, *outputFBO);
    };
    // The min keeps a shorter list from being read past its end. With 130 points, 0 to 105 are
    // green and 106 to 129 blue; with 106 or fewer there is no blue draw.
    drawRange(0, std::min(landmarks_.size(), kFaceSet), 1.f, 0.f);
    if (landmarks_.size() > kFaceSet) drawRange(kFaceSet, landmarks_.size(), 0.f, 1.f);
}

// Drops the framebuffers and programs, after which drawEffect fails until Init makes the programs
// again. Deleting blitSource_ needs the GL context to be current.
void EffectMakeup::Release() {
    for (std::shared_ptr<FBOBase>* fbo : {&maskFBO_, &blurFBO_, &blurScratchFBO_, &belowFBO_}) {
        if (*fbo) (*fbo)->unlock();
        fbo->reset();
    }
    if (blitSource_ != 0) glDeleteFramebuffers(1, &blitSource_);
    // Zero marks the name as gone, so a second Release does not delete it again.
    blitSource_ = 0;
    copyProgram_.reset();
    maskProgram_.reset();
    blurProgram_.reset();
    runPrograms_.clear();
    pointProgram_.reset();
    GLEffectBase::Release();
    VE_LOGD("EffectMakeup Release");
}

}  // namespace qel::video
