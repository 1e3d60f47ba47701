/*
 * Warps faces by drawing a motion map from the frame's landmarks and sampling the input texture
 * through it into the output framebuffer. UpdateParams copies the stored settings into options_
 * and pushes style, area strengths and factors into the face-shape program, which keeps them for
 * later frames. drawEffect then hands over size and landmarks, draws the map and composes the
 * output: base picture first, fine entries over it, debug dots last. The programs live from Init
 * to Release, and the methods test those pointers because settings may arrive while they are
 * absent.
 */
#include "gpu_implement/gl/effect/effect_gpu_face_shape.h"

#include <array>
#include <cstdint>
#include <optional>
#include <charconv>
#include <string_view>

#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "face/face_landmarks.h"

namespace qel::video {
namespace {

constexpr float kDotColour[3] = {0.0f, 1.0f, 0.0f};

}  // namespace

VE_DEFINE_EFFECT_FACTORY(EffectGPUFaceShape)

EffectGPUFaceShape::EffectGPUFaceShape() : GLEffectBase(kInnerFaceShape, kNodeEffect, false) {
    timedName = "EffectGPUFaceShape";
    // A virtual call inside a constructor runs this class's own Init, even when a further derived
    // class overrides it.
    Init();
}

EffectGPUFaceShape::~EffectGPUFaceShape() { VE_LOGD("EffectGPUFaceShape destruct"); }

// Zeroing the last size makes the next draw pass the frame size to every new program; otherwise a
// second Init at an unchanged resolution would leave them without one.
int EffectGPUFaceShape::Init() {
    faceShapeProgram_ = std::make_unique<GPUFaceShapeProgram>();
    remapProgram_ = std::make_unique<GPURemapProgram>();
    fineRemapProgram_ = std::make_unique<GPURemapProgram>(GPURemapProgram::Variant::kFineEntries);
    copyProgram_ = std::make_unique<GPURemapProgram>(GPURemapProgram::Variant::kCopy);
    zeroMotionProgram_ = std::make_unique<GPURemapProgram>(GPURemapProgram::Variant::kZeroMotion);
    pointProgram_ = std::make_unique<GPUDrawPointProgram>();
    lastWidth_ = 0;
    lastHeight_ = 0;
    return kVeOk;
}

std::vector<OptionKeyInfo> EffectGPUFaceShape::optionKeys(std::string_view group) {
    if (group == keys::face_shape_beauty::kGroup) return describeOptions<FaceShapeBeautyOption>();
    if (group == keys::face_shape_area::kGroup) return describeOptions<FaceShapeAreaOption>();
    if (group == keys::face_shape_custom::kGroup) return describeOptions<FaceShapeCustomOption>();
    if (group == keys::debug::kGroup) return describeOptions<LandmarkDebugOption>();
    return {};
}

void EffectGPUFaceShape::Release() {
    faceShapeProgram_.reset();
    remapProgram_.reset();
    fineRemapProgram_.reset();
    copyProgram_.reset();
    zeroMotionProgram_.reset();
    pointProgram_.reset();
    GLEffectBase::Release();
    VE_LOGD("EffectGPUFaceShape Release");
}

void EffectGPUFaceShape::UpdateParams() {
    VEValue value;
    // Presence is asked for separately because the option struct cannot tell a stored false or 0
    // from its default. Without a stored enable key, the current enabled state stays as it is.
    const bool enableGiven = getEffectParam(value, keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kEnable);
    const bool styleGiven = getEffectParam(value, keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kStyle);
    if (engine != nullptr) {
        readGroup(*engine, keys::face_shape_beauty::kGroup, options_.shape);
        readGroup(*engine, keys::face_shape_custom::kGroup, options_.custom);
        readGroup(*engine, keys::debug::kGroup, options_.debug);
    }
    if (enableGiven) SetEnable(options_.shape.enable);
    // The style key alone gates this call, so a new intensity reaches the program only while a
    // style is stored too.
    if (faceShapeProgram_ && styleGiven) faceShapeProgram_->setStyle(options_.shape.style, options_.shape.intensity);
    if (faceShapeProgram_) {
        for (const int area : kFaceShapeAreaList) {
            // Twelve characters hold any 32-bit integer, the longest being "-2147483648" with 11.
            // to_chars writes no terminator, so the string is built from the start and the
            // returned end.
            std::array<char, 12> key{};
            const auto end = std::to_chars(key.data(), key.data() + key.size(), area).ptr;
            if (!getEffectParam(value, keys::face_shape_area::kGroup, std::string(key.data(), end))) continue;
            int pairKey = 0;
            int pairValue = 0;
            // The type tests come first, so toPair runs only on a pair of two integers.
            const bool intPair = value.type() == VEValue::kKeyValue && value.keyType() == VEValue::kInt &&
                                 value.valueType() == VEValue::kInt && value.toPair(pairKey, pairValue);
            // The pair's own key names the area; anything else changes nothing.
            if (intPair) faceShapeProgram_->setAreaIntensity(pairKey, pairValue);
        }
        // The factors are shared by every face-shape effect: only a stored one is passed on.
        for (const auto& [key, group, factor] : kCustomFactorKeys) {
            // Passing on the default 1.0 for an absent key would reset a factor that another
            // instance had set.
            if (getEffectParam(value, keys::face_shape_custom::kGroup, key)) {
                GPUFaceShapeProgram::setCustomFactor(group, options_.custom.*factor);
            }
        }
    }
    // Enabled with neither a style nor an area strength, the effect only crops:
    // say so once, rather than leave the caller guessing.
    const bool idle = enabled && faceShapeProgram_ && !faceShapeProgram_->warp().shapesAnything();
    // Warns only on the change into the idle state. Saving the state below re-arms the warning
    // once something is shaped or the effect is turned off.
    if (idle && !idleLogged_) {
        VE_LOGW("EffectGPUFaceShape: enabled without a \"style\" or an area strength, so no face is shaped");
    }
    idleLogged_ = idle;
}

int EffectGPUFaceShape::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!enabled) return kVeNotReady;
    VE_LOGD("EffectGPUFaceShape, draw begin");

    const int width = outputFBO->width;
    const int height = outputFBO->height;
    if (width != lastWidth_ || height != lastHeight_) {
        lastWidth_ = width;
        lastHeight_ = height;
        if (faceShapeProgram_) faceShapeProgram_->setFrameSize(width, height);
        if (remapProgram_) remapProgram_->setSize(width, height);
        if (fineRemapProgram_) fineRemapProgram_->setSize(width, height);
        if (copyProgram_) copyProgram_->setSize(width, height);
        if (zeroMotionProgram_) zeroMotionProgram_->setSize(width, height);
        if (pointProgram_) pointProgram_->setSize(width, height);
    }
    // Kept as a member so that the dots drawn at the end, and later callers of
    // collectLandmarkPoints, use the same landmarks as the map.
    landmarks_ = faceLandmarksOf(*frame);
    if (faceShapeProgram_) faceShapeProgram_->updateLandmarks(*landmarks_);
    if (!inputTexture) return kVeNotInitialized;
    if (!faceShapeProgram_ || !remapProgram_) return kVeFailed;

    faceShapeProgram_->draw();
    // Leaving here happens before any pass of this method has touched the output framebuffer.
    if (faceShapeProgram_->mapRefused()) return kVeFailed;
    const std::shared_ptr<TextureBase> motion = faceShapeProgram_->getMotionTexture();
    // Outside the map's reach the remap only crops and moves by the map's
    // zero, as the program that reads one texel of that zero for every pixel
    // does; the remap is drawn over the rest.
    const std::array<float, 4>& box = faceShapeProgram_->motionBox();
    const auto zeroTexel = faceShapeProgram_->zeroTexel();
    std::optional<std::array<int, 4>> moved;
    if (motion && zeroMotionProgram_ && zeroTexel && limitToFaces) {
        // A map that moves nothing (its entries all left to the fine remap) leaves only the copy.
        constexpr std::array<int, 4> kNowhere = {0, 0, 0, 0};
        // A left edge beyond the right edge marks an empty box. An empty rectangle still selects
        // the split path below, whereas no value at all means the full-frame remap.
        moved = box[0] > box[2] ? kNowhere : GPURemapProgram::outputRect(box, width, height).value_or(kNowhere);
    }
    // The split pays only when the rectangle is smaller than the frame: 600x800 is 480,000 pixels
    // against 2,073,600 for 1920x1080. An equal area drops to the full-frame remap, which needs
    // one pass instead of two. The 64-bit products keep large sizes from overflowing.
    movedArea = moved && static_cast<int64_t>((*moved)[2]) * (*moved)[3] < static_cast<int64_t>(width) * height
                    ? moved
                    : std::nullopt;
    // A set movedArea implies that the zero-motion program and the zero texel exist, so neither is
    // tested again here.
    if (motion && movedArea) {
        remapProgram_->setInputAndMapTex(inputTexture, motion);
        zeroMotionProgram_->setInputAndMapTex(inputTexture, motion);
        zeroMotionProgram_->setZeroTexel((*zeroTexel)[0], (*zeroTexel)[1]);
        outputFBO->bindFrameBuffer();
        zeroMotionProgram_->draw();
        if ((*movedArea)[2] > 0 && (*movedArea)[3] > 0) {
            // The scissor test is context state, so it is switched off again right after this
            // draw; left on, it would clip later passes.
            glEnable(GL_SCISSOR_TEST);
            glScissor((*movedArea)[0], (*movedArea)[1], (*movedArea)[2], (*movedArea)[3]);
            remapProgram_->draw();
            glDisable(GL_SCISSOR_TEST);
        }
        outputFBO->unbindFrameBuffer();
    } else if (motion) {
        remapProgram_->setInputAndMapTex(inputTexture, motion);
        drawPass(*remapProgram_, *outputFBO);
    } else if (copyProgram_) {
        copyProgram_->setInputTex(inputTexture);
        drawPass(*copyProgram_, *outputFBO);
    } else {
        remapProgram_->setInputTex(inputTexture);
        drawPass(*remapProgram_, *outputFBO);
    }
    // Runs after the base picture because it overwrites parts of it, and samples the original
    // input rather than the already warped output.
    if (motion && fineRemapProgram_ && !faceShapeProgram_->fineEntries().empty()) {
        fineRemapProgram_->setInputAndMapTex(inputTexture, motion);
        outputFBO->bindFrameBuffer();
        glEnable(GL_SCISSOR_TEST);
        // One group of entries whose reach overlaps at a time: its rectangle, its entries.
        for (const auto& group : GPURemapProgram::fineGroups(faceShapeProgram_->fineEntries())) {
            fineRemapProgram_->setFineEntries(group);
            // Asked after setFineEntries, since the rectangle belongs to the group just set. A
            // group without one draws nothing.
            if (const auto rect = fineRemapProgram_->fineRect()) {
                glScissor((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]);
                fineRemapProgram_->draw();
            }
        }
        glDisable(GL_SCISSOR_TEST);
        outputFBO->unbindFrameBuffer();
    }

    // The points are collected only when the debug switch is on, and drawn last so that no other
    // pass covers them.
    if (options_.debug.showLandmark && pointProgram_ && collectLandmarkPoints(dots_)) {
        pointProgram_->setPoints(dots_, kDotColour[0], kDotColour[1], kDotColour[2]);
        drawPass(*pointProgram_, *outputFBO);
    }
    return kVeOk;
}

bool EffectGPUFaceShape::collectLandmarkPoints(std::vector<GPUDrawPointProgram::Point>& out) const {
    out.clear();
    // The size is 0 until the first enabled draw, so this also guards the divisions below. At
    // 1920x1080 the point (960, 270) becomes (0.5, 0.25); points outside the frame are not
    // clamped.
    if (lastWidth_ < 1 || lastHeight_ < 1) return false;
    if (!landmarks_) return false;
    for (const FaceLandmarks::Face& face : landmarks_->faces) {
        if (face.covered) continue;
        for (const Point2f p : face.read()) {
            out.push_back({p.x / static_cast<float>(lastWidth_), p.y / static_cast<float>(lastHeight_)});
        }
    }
    return !out.empty();
}

}  // namespace qel::video
