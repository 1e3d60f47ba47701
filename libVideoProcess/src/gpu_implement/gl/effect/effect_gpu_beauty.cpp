#include "gpu_implement/gl/effect/effect_gpu_beauty.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "engine/low_end_device.h"
#include "vistrel/parameter_keys.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/base/program_form.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "face/warp_math.h"
#include "gpu_implement/gl/program/gpu_beauty_edge_soften_program.h"
#include "gpu_implement/gl/program/gpu_beauty_mix_all_program.h"
#include "gpu_implement/gl/program/gpu_beauty_soften1_program.h"
#include "gpu_implement/gl/program/gpu_beauty_soften2_program.h"
#include "gpu_implement/gl/program/gpu_mask_program.h"
#include "gpu_implement/gl/program/gpu_mean_blur_program.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"
#include "face/face_landmarks.h"

namespace qel::video {
namespace {

constexpr float kLowEndScale = 0.5f;
constexpr float kDefaultScale = 0.7f;
constexpr float kMaskBlurRadius = 1.5f;
// How far, in mask texels, the blurred and filtered mask reaches past its mesh
// (blur taps up to 2 x 1.5 texels out, one more for each filtered lookup),
// with room to spare.
constexpr float kFaceDetailMarginTexels = 8.0f;
// How far, in blur texels, the blur passes' taps reach, all of them together
// (4 and 3 across, 3 down, one more for the final pass's filtered lookup),
// with room to spare.
constexpr int kBlurReachTexels = 10;
// Template texels added around what its skin texels reach through filtering,
// and output pixels around their mapped box, against rounding.
constexpr double kTemplatePadTexels = 1.0;
constexpr int kAreaPadPixels = 2;
// Strengths at or below this do not ask the face mask for their part.
constexpr float kRequestThreshold = 0.001f;

// Built-in images and the sizes the final pass reads them at.
constexpr int kWhitenLutId = 101;
constexpr int kRuddyLutId = 102;
constexpr int kContrastMaxLutId = 106;
constexpr int kContrastMinLutId = 107;
constexpr int kToothLutId = 108;
constexpr int kFaceTemplateId = 109;
constexpr int kLut64Size = 512;
constexpr int kLut17Width = 289;
constexpr int kLut17Height = 17;
constexpr int kLut16Size = 64;

// Maps every frame pixel to template pixel (125, 150), inside the opaque skin
// and away from the nasolabial bands.
constexpr std::array<float, 9> kWholeFrameSkin = {0, 0, 0, 0, 0, 0, 125, 150, 1};
// Maps every frame pixel to the template's transparent corner.
constexpr std::array<float, 9> kNoSkin = {0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 1};

// Contour points 0, 16 and 32 are values 0-1, 32-33 and 64-65 of a text.
constexpr size_t kAnchorPointCount = 33;
constexpr size_t kAnchorPoints[] = {0, 16, 32};

bool ensurePair(std::shared_ptr<FBOBase>& first, std::shared_ptr<FBOBase>& second, int width, int height) {
    return ensureFramebuffer(first, width, height) && ensureFramebuffer(second, width, height);
}

void releasePair(std::shared_ptr<FBOBase>& first, std::shared_ptr<FBOBase>& second) {
    if (first) first->unlock();
    if (second) second->unlock();
    first.reset();
    second.reset();
}

void setRequest(int& flags, int part, float strength) {
    flags = strength > kRequestThreshold ? (flags | part) : (flags & ~part);
}

// Rectangles x, y, width, height.
using Rect = std::array<int, 4>;

int64_t area(const Rect& r) { return static_cast<int64_t>(r[2]) * r[3]; }

Rect unite(const Rect& a, const Rect& b) {
    if (area(a) == 0) return b;
    if (area(b) == 0) return a;
    const int x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]);
    return {x0, y0, std::max(a[0] + a[2], b[0] + b[2]) - x0, std::max(a[1] + a[3], b[1] + b[3]) - y0};
}

bool holds(const Rect& outer, const Rect& inner) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[0] + inner[2] <= outer[0] + outer[2] &&
           inner[1] + inner[3] <= outer[1] + outer[3];
}

// The pixels of [x0, x1) x [y0, y1), widened by `pad`, inside width x height.
Rect clippedRect(double x0, double y0, double x1, double y1, double pad, int width, int height) {
    const int left = static_cast<int>(std::clamp(std::floor(x0 - pad), 0.0, static_cast<double>(width)));
    const int top = static_cast<int>(std::clamp(std::floor(y0 - pad), 0.0, static_cast<double>(height)));
    const int right = static_cast<int>(std::clamp(std::ceil(x1 + pad), 0.0, static_cast<double>(width)));
    const int bottom = static_cast<int>(std::clamp(std::ceil(y1 + pad), 0.0, static_cast<double>(height)));
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

}  // namespace

VE_DEFINE_EFFECT_FACTORY(EffectGPUBeauty)

EffectGPUBeauty::EffectGPUBeauty() : GLEffectBase(kInnerBeauty, kNodeEffect, false) {
    timedName = "EffectGPUBeauty";
    Init();
}

EffectGPUBeauty::~EffectGPUBeauty() { VE_LOGD("EffectGPUBeauty destruct"); }

int EffectGPUBeauty::Init() {
    blurFboA.reset();
    blurFboB.reset();
    maskFbo.reset();
    maskBlurFbo.reset();
    soften1_ = std::make_unique<GPUBeautySoften1Program>();
    // Passes 2 and 3 read a blur-size image into a blur-size target one texel
    // apart, so they fetch whole texels.
    soften2_ = std::make_unique<GPUBeautySoften2Program>(true);
    edgeSoften_ = std::make_unique<GPUBeautyEdgeSoftenProgram>(true);
    // The vertical half steps by output rows, a fraction of a blur texel.
    edgeSoftenVertical_ = std::make_unique<GPUBeautyEdgeSoftenProgram>(GPUBeautyEdgeSoftenProgram::TexelKernel{});
    mixAll = std::make_unique<GPUBeautyMixAllProgram>();
    colourTable_ = std::make_unique<GPUBeautyColourTableProgram>();
    tableDegrees_.reset();
    // Each blur and mix pass writes every pixel of its target without blending.
    for (GLProgram* pass : std::initializer_list<GLProgram*>{soften1_.get(), soften2_.get(), edgeSoften_.get(),
                                                             edgeSoftenVertical_.get(), mixAll.get()}) {
        pass->clearBeforeDraw = false;
    }
    maskProgram = std::make_unique<GPUMaskProgram>();
    meanBlur_ = std::make_unique<GPUMeanBlurProgram>();
    templatePlaced_ = false;
    placeDefaultTemplate();
    loadResources();
    return kVeOk;
}

void EffectGPUBeauty::loadResources() {
    struct BuiltIn {
        int id;
        std::shared_ptr<GLTexture>* texture;
        std::shared_ptr<VolumeTable>* table;
        int width;
        int height;
    };
    const BuiltIn builtIns[] = {
        {kWhitenLutId, &whitenLut_, nullptr, kLut64Size, kLut64Size},
        {kRuddyLutId, &ruddyLut_, nullptr, kLut64Size, kLut64Size},
        {kContrastMaxLutId, nullptr, &contrastMaxLut_, kLut17Width, kLut17Height},
        {kContrastMinLutId, nullptr, &contrastMinLut_, kLut17Width, kLut17Height},
        {kToothLutId, nullptr, &toothLut_, kLut16Size, kLut16Size},
        {kFaceTemplateId, &faceTemplateMask_, nullptr, kTemplateWidth, kTemplateHeight},
    };
    // A missing or unusable image ends the load; the effect draws with what it has.
    for (const BuiltIn& entry : builtIns) {
        const std::span<const uint8_t> png = ModuleResources::find(entry.id);
        if (entry.table != nullptr) {
            if (!*entry.table) *entry.table = uploadBuiltInTable(png, entry.id, entry.width, entry.height);
            if (!*entry.table) return;
        } else {
            if (!*entry.texture) *entry.texture = uploadBuiltIn(png, entry.id, entry.width, entry.height);
            if (!*entry.texture) return;
        }
    }
    findTemplateReach();
}

void EffectGPUBeauty::Release() {
    releasePair(blurFboA, blurFboB);
    releasePair(maskFbo, maskBlurFbo);
    if (blitSource_ != 0) glDeleteFramebuffers(1, &blitSource_);
    blitSource_ = 0;
    areas.reset();
    if (colourTableFbo_) colourTableFbo_->unlock();
    colourTableFbo_.reset();
    tableDegrees_.reset();
    soften1_.reset();
    soften2_.reset();
    edgeSoften_.reset();
    edgeSoftenVertical_.reset();
    mixAll.reset();
    colourTable_.reset();
    maskProgram.reset();
    meanBlur_.reset();
    for (auto* texture : {&whitenLut_, &ruddyLut_, &faceTemplateMask_}) texture->reset();
    for (auto* table : {&contrastMaxLut_, &contrastMinLut_, &toothLut_, &colourVolume_}) table->reset();
    GLEffectBase::Release();
    VE_LOGD("EffectGPUBeauty Release");
}

void EffectGPUBeauty::UpdateParams() {
    if (engine == nullptr) return;
    VEValue v;
    const bool enableGiven = getEffectParam(v, keys::beauty_effect::kGroup, keys::beauty_effect::kEnable);
    const bool levelGiven = getEffectParam(v, keys::beauty_effect::kGroup, keys::beauty_effect::kContrast);
    const bool strengthGiven = getEffectParam(v, keys::beauty_effect::kGroup, keys::beauty_effect::kContrastStrength);
    readGroup(*engine, keys::beauty_effect::kGroup, options_.effect);
    readGroup(*engine, keys::face_buffing::kGroup, options_.faceBuffing);
    readGroup(*engine, keys::beauty_custom::kGroup, options_.custom);
    readGroup(*engine, keys::private_param::kGroup, options_.privateParam);
    readGroup(*engine, keys::debug::kGroup, options_.debug);
    if (enableGiven) SetEnable(options_.effect.enable);
    // A strength given as well as the level wins.
    if (strengthGiven) {
        contrast_ = options_.effect.contrastStrength;
    } else if (levelGiven) {
        contrast_ = static_cast<float>(options_.effect.contrast - 1);
    }
}

std::vector<OptionKeyInfo> EffectGPUBeauty::optionKeys(std::string_view group) {
    if (group == keys::beauty_effect::kGroup) return describeOptions<BeautyEffectOption>();
    if (group == keys::face_buffing::kGroup) return describeOptions<FaceBuffingOption>();
    if (group == keys::beauty_custom::kGroup) return describeOptions<BeautyCustomOption>();
    if (group == keys::private_param::kGroup) return describeOptions<BeautyPrivateOption>();
    if (group == keys::debug::kGroup) return describeOptions<BeautyDebugOption>();
    return {};
}

namespace {

std::shared_ptr<ARGBFrame> decodeBuiltIn(std::span<const uint8_t> png, int id, int width, int height) {
    if (png.empty()) return nullptr;
    auto image = ImageUtil::loadPngFromMemory(png.data(), static_cast<uint32_t>(png.size()), true);
    if (!image) {
        VE_LOGE("EffectGPUBeauty: built-in image %d does not decode", id);
        return nullptr;
    }
    if (image->width != width || image->height != height ||
        image->data.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        VE_LOGE("EffectGPUBeauty: built-in image %d is %dx%d, expected %dx%d", id, image->width, image->height, width,
                height);
        return nullptr;
    }
    return image;
}

}  // namespace

std::shared_ptr<GLTexture> EffectGPUBeauty::uploadBuiltIn(std::span<const uint8_t> png, int id, int width, int height) {
    const auto image = decodeBuiltIn(png, id, width, height);
    if (!image) return nullptr;
    auto texture = std::make_shared<GLTexture>();
    texture->Load(image->data.data(), 0, width, height, kPixelRGBA8);
    return texture;
}

std::shared_ptr<VolumeTable> EffectGPUBeauty::uploadBuiltInTable(std::span<const uint8_t> png, int id, int width,
                                                                 int height) {
    const auto image = decodeBuiltIn(png, id, width, height);
    if (!image) return nullptr;
    auto table = std::make_shared<VolumeTable>();
    table->Load(image->data.data(), 0, width, height, kPixelRGBA8);
    if (table->steps == 0) {
        VE_LOGE("EffectGPUBeauty: built-in table %d does not fit the context", id);
        return nullptr;
    }
    return table;
}

void EffectGPUBeauty::findTemplateReach() {
    if (templateReach_ || !faceTemplateMask_) return;
    const auto image =
        decodeBuiltIn(ModuleResources::find(kFaceTemplateId), kFaceTemplateId, kTemplateWidth, kTemplateHeight);
    if (!image) return;
    constexpr int w = kTemplateWidth, h = kTemplateHeight;
    const auto skin = [&](int x, int y) { return image->data[(static_cast<size_t>(y) * w + x) * 4 + 3] != 0; };
    TemplateReach reach{{w, h, -1, -1}, {}, false};
    for (auto& edge : reach.edges) edge = {std::max(w, h), -1};
    const auto widen = [](std::array<int, 2>& range, int at) {
        range = {std::min(range[0], at), std::max(range[1], at)};
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!skin(x, y)) continue;
            reach.box = {std::min(reach.box[0], x), std::min(reach.box[1], y), std::max(reach.box[2], x),
                         std::max(reach.box[3], y)};
            if (x == 0) widen(reach.edges[0], y);
            if (x == w - 1) widen(reach.edges[1], y);
            if (y == 0) widen(reach.edges[2], x);
            if (y == h - 1) widen(reach.edges[3], x);
        }
    }
    reach.corner = skin(0, 0) || skin(w - 1, 0) || skin(0, h - 1) || skin(w - 1, h - 1);
    templateReach_ = reach;
}

float EffectGPUBeauty::blurScale(const IEngineBase* engine) {
    return isLowEndDevice(engine) ? kLowEndScale : kDefaultScale;
}

BeautySizes EffectGPUBeauty::sizesFor(int width, int height, float scale) {
    if (width <= 0 || height <= 0) return {0, 0, 0, 0};
    const int maskWidth = std::max(width / 2, kMinMaskWidth);
    return {static_cast<int>(static_cast<float>(width) * scale), static_cast<int>(static_cast<float>(height) * scale),
            maskWidth, static_cast<int>(static_cast<double>(height) / width * maskWidth)};
}

bool EffectGPUBeauty::templateTransform(std::span<const Point2f> face0, std::span<float, 9> out) {
    if (face0.size() < kAnchorPointCount) return false;
    std::array<float, 9> p;
    for (size_t row = 0; row < 3; ++row) {
        p[row * 3] = face0[kAnchorPoints[row]].x;
        p[row * 3 + 1] = face0[kAnchorPoints[row]].y;
        p[row * 3 + 2] = 1.0f;
    }
    std::array<float, 3> x{};
    std::array<float, 3> y{};
    solveLinear3x3(p, kMaskAnchorX, x);
    solveLinear3x3(p, kMaskAnchorY, y);
    const std::array<float, 9> m = {x[0], y[0], 1.0f, x[1], y[1], 1.0f, x[2], y[2], 1.0f};
    std::copy(m.begin(), m.end(), out.begin());
    return true;
}

int EffectGPUBeauty::drawEffect(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!enabled) return kVeNotReady;
    outWidth = outputFBO->width;
    outHeight = outputFBO->height;
    const std::shared_ptr<const FaceLandmarks> landmarks = faceLandmarksOf(*frame);
    const FaceLandmarks::Face& face0 = landmarks->faces[0];
    const FaceLandmarks::Face& face1 = landmarks->faces[1];

    if (options_.privateParam.faceBuffing && maskProgram) {
        FaceMaskMesh& mesh = maskProgram->mesh;
        mesh.width = outWidth;
        mesh.height = outHeight;
        mesh.updateLandmarks(face0.read(), face1.read());
        const size_t given = (face0.hasText ? 1 : 0) + (face1.hasText ? 1 : 0);
        if (mesh.faceCount < given) {
            VE_LOGD("EffectGPUBeauty: %zu face text(s) skipped: fewer than 106 points or no contour",
                    given - mesh.faceCount);
        }
        // Requests shape the mask built at the next frame.
        setRequest(mesh.requestFlags, kMaskBrightenEye, options_.faceBuffing.brightenEye);
        setRequest(mesh.requestFlags, kMaskEyePouch, options_.faceBuffing.eyePouch);
        setRequest(mesh.requestFlags, kMaskNasolabialFold, options_.faceBuffing.nasolabialFold);
        setRequest(mesh.requestFlags, kMaskWhitenTeeth, options_.faceBuffing.whitenTeeth);
    }

    const BeautySizes sizes = sizesFor(outWidth, outHeight, blurScale(engine));
    if (sizes.blurWidth <= 0 || sizes.blurHeight <= 0) return kVeBadArgument;
    if (!ensurePair(blurFboA, blurFboB, sizes.blurWidth, sizes.blurHeight)) return kVeFailed;
    if (options_.privateParam.faceBuffing && !ensurePair(maskFbo, maskBlurFbo, sizes.maskWidth, sizes.maskHeight)) {
        return kVeFailed;
    }
    if (!inputTexture) return kVeNotInitialized;
    if (!soften1_ || !soften2_ || !edgeSoften_ || !edgeSoftenVertical_ || !mixAll || !blurFboA || !blurFboB) {
        return kVeNotInitialized;
    }

    TextureBase* maskTexture = nullptr;
    mixAll->clearFaceDetailArea();
    std::optional<Rect> detail;
    if (options_.privateParam.faceBuffing && maskFbo && maskBlurFbo) {
        drawMask(sizes, maskTexture);
        detail = setFaceDetailArea(sizes);
    }
    std::array<float, 9> transform;
    const bool placed = options_.privateParam.faceBuffing && templateTransform(face0.read(), transform);
    if (placed) {
        placedTransform_ = transform;
        templatePlaced_ = true;
    }
    // Outside the areas the retouch leaves the frame as it came: a copy there.
    areas = faceAreas(sizes, detail);
    if (areas && !blitTexture(inputTexture.get(), *outputFBO, blitSource_)) areas.reset();
    if (areas) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(areas->blur[0], areas->blur[1], areas->blur[2], areas->blur[3]);
    }

    TextureBase* input = inputTexture.get();
    soften1_->setTexelOffset(0.0f, 1.0f / static_cast<float>(sizes.blurHeight));
    drawPass(*soften1_, *blurFboA, {{GPUBeautySoften1Program::kSrcImageTex, input}});
    soften2_->setTexelOffset(1.0f / static_cast<float>(sizes.blurWidth), 0.0f);
    drawPass(*soften2_, *blurFboB,
             {{GPUBeautySoften2Program::kSrcImageTex, input},
              {GPUBeautySoften2Program::kBlurImageTex, blurFboA->colorTexture.get()}});
    edgeSoften_->setTexelOffset(1.0f / static_cast<float>(sizes.blurWidth), 0.0f);
    drawPass(*edgeSoften_, *blurFboA, {{GPUBeautyEdgeSoftenProgram::kVarImageTex, blurFboB->colorTexture.get()}});
    // The vertical half of the detail-measure blur, at the blur size but with
    // the output's row step, so the final pass reads it with one tap.
    edgeSoftenVertical_->setTexelOffset(0.0f, 1.0f / static_cast<float>(outHeight));
    edgeSoftenVertical_->setFractionalStep(static_cast<float>(sizes.blurHeight) / static_cast<float>(outHeight));
    drawPass(*edgeSoftenVertical_, *blurFboB,
             {{GPUBeautyEdgeSoftenProgram::kVarImageTex, blurFboA->colorTexture.get()}});
    if (areas) glDisable(GL_SCISSOR_TEST);

    // Drawn before the final pass's textures are bound: its own take units 0 and 1.
    updateColourTable();
    setFinalValues(blurFboB->colorTexture.get(), maskTexture, placed ? &transform : nullptr);
    if (areas) {
        drawFinalInAreas(*areas, blurFboB->colorTexture.get(), detail);
    } else {
        drawPass(*mixAll, *outputFBO);
    }

    return kVeOk;
}

void EffectGPUBeauty::drawMask(const BeautySizes& sizes, TextureBase*& maskTexture) {
    drawPass(*maskProgram, *maskFbo);
    maskTexture = maskFbo->colorTexture.get();
    if ((maskProgram->mesh.builtFlags() & kMaskRetouchParts) == 0 || !meanBlur_) return;
    meanBlur_->width = sizes.maskWidth;
    meanBlur_->height = sizes.maskHeight;
    meanBlur_->radius = kMaskBlurRadius;
    drawPass(*meanBlur_, *maskBlurFbo, {{GPUMeanBlurProgram::kSrcImageTex, maskTexture}});
    maskTexture = maskBlurFbo->colorTexture.get();
}

std::optional<Rect> EffectGPUBeauty::setFaceDetailArea(const BeautySizes& sizes) {
    // The mask is empty outside its mesh but for what its blur and the final
    // pass's filtering spread, a few mask texels.
    const std::array<float, 4> box = maskProgram->mesh.clipBounds();
    if (box[2] < box[0] || box[3] < box[1]) {
        mixAll->setFaceDetailArea(0, 0, 0, 0);
        return Rect{0, 0, 0, 0};
    }
    const float margin = kFaceDetailMarginTexels * static_cast<float>(outWidth) / static_cast<float>(sizes.maskWidth);
    const auto toPixels = [](float clip, int size) { return (clip + 1.0f) * 0.5f * static_cast<float>(size); };
    const int x0 = std::max(0, static_cast<int>(std::floor(toPixels(box[0], outWidth) - margin)));
    const int y0 = std::max(0, static_cast<int>(std::floor(toPixels(box[1], outHeight) - margin)));
    const int x1 = std::min(outWidth, static_cast<int>(std::ceil(toPixels(box[2], outWidth) + margin)));
    const int y1 = std::min(outHeight, static_cast<int>(std::ceil(toPixels(box[3], outHeight) + margin)));
    mixAll->setFaceDetailArea(x0, y0, x1 - x0, y1 - y0);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

std::optional<BeautyAreas> EffectGPUBeauty::faceAreas(const BeautySizes& sizes,
                                                      const std::optional<Rect>& detail) const {
    // With the face path off the whole frame counts as skin; without a face
    // in this frame, or with the mask shown, the whole frame is drawn too.
    if (!limitToFaces || !options_.privateParam.faceBuffing || options_.debug.showFaceMask || !detail || !maskProgram ||
        maskProgram->mesh.faceCount == 0 || !templateReach_ || templateReach_->corner) {
        return std::nullopt;
    }
    BeautyAreas out{*detail, {}, {0, 0, 0, 0}};
    if (templatePlaced_) {
        // Template texel u, v = a x + b y + e, c x + d y + f of output pixel x, y.
        const std::array<float, 9>& m = placedTransform_;
        const double a = m[0], b = m[3], c = m[1], d = m[4], e = m[6], f = m[7];
        const double det = a * d - b * c;
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
        const double width = outWidth, height = outHeight;
        // The frame's reach in template texels, the end of the edges' reach.
        double uMin = INFINITY, uMax = -INFINITY, vMin = INFINITY, vMax = -INFINITY;
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {width, 0.0}, {0.0, height}, {width, height}}) {
            uMin = std::min(uMin, a * x + b * y + e);
            uMax = std::max(uMax, a * x + b * y + e);
            vMin = std::min(vMin, c * x + d * y + f);
            vMax = std::max(vMax, c * x + d * y + f);
        }
        // The output pixels of template texels [u0, u1] x [v0, v1]; empty when off the frame.
        const auto pixelsOf = [&](double u0, double u1, double v0, double v1) {
            u0 = std::max(u0, uMin), u1 = std::min(u1, uMax), v0 = std::max(v0, vMin), v1 = std::min(v1, vMax);
            if (u0 >= u1 || v0 >= v1) return Rect{0, 0, 0, 0};
            double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
            for (const auto& [u, v] : {std::pair{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}}) {
                const double x = (d * (u - e) - b * (v - f)) / det, y = (a * (v - f) - c * (u - e)) / det;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            return clippedRect(x0, y0, x1, y1, kAreaPadPixels, outWidth, outHeight);
        };
        // A texel's filtering reaches half a texel to a texel and a half past its corner.
        const TemplateReach& r = *templateReach_;
        constexpr double before = 0.5 + kTemplatePadTexels, after = 1.5 + kTemplatePadTexels;
        constexpr double w = kTemplateWidth, h = kTemplateHeight;
        if (r.box[0] <= r.box[2]) {
            out.face =
                unite(out.face, pixelsOf(r.box[0] - before, r.box[2] + after, r.box[1] - before, r.box[3] + after));
        }
        // The sampling clamps to the edge texels: those with skin reach the frame's edge.
        const auto& [left, right, top, bottom] = r.edges;
        const Rect edges[] = {
            left[0] <= left[1] ? pixelsOf(uMin, after, left[0] - before, left[1] + after) : Rect{},
            right[0] <= right[1] ? pixelsOf(w - 1 - before, uMax, right[0] - before, right[1] + after) : Rect{},
            top[0] <= top[1] ? pixelsOf(top[0] - before, top[1] + after, vMin, after) : Rect{},
            bottom[0] <= bottom[1] ? pixelsOf(bottom[0] - before, bottom[1] + after, h - 1 - before, vMax) : Rect{},
        };
        for (const Rect& edge : edges) {
            if (area(edge) == 0 || holds(out.face, edge)) continue;
            // Joined with the face's rectangle where that draws no more pixels.
            const Rect joined = unite(out.face, edge);
            if (area(joined) <= area(out.face) + area(edge)) {
                out.face = joined;
            } else {
                out.edges.push_back(edge);
            }
        }
    }
    if (area(out.face) >= static_cast<int64_t>(outWidth) * outHeight) return std::nullopt;
    if (area(out.face) > 0) {
        const double sx = static_cast<double>(sizes.blurWidth) / outWidth;
        const double sy = static_cast<double>(sizes.blurHeight) / outHeight;
        out.blur = clippedRect(out.face[0] * sx, out.face[1] * sy, (out.face[0] + out.face[2]) * sx,
                               (out.face[1] + out.face[3]) * sy, kBlurReachTexels, sizes.blurWidth, sizes.blurHeight);
    }
    return out;
}

void EffectGPUBeauty::drawFinalInAreas(const BeautyAreas& drawn, TextureBase* blurred,
                                       const std::optional<Rect>& detail) {
    GPUBeautyMixAllProgram& p = *mixAll;
    outputFBO->bindFrameBuffer();
    if (!drawn.edges.empty()) {
        // Past the template's edges the skin weight is a few 1/255 and the
        // smoothing's share that weight squared, below a tenth of a level: the
        // input stands in for the blur, which the blur passes did not draw there.
        p.setTexture(GPUBeautyMixAllProgram::kBlurImage, inputTexture.get());
        p.setFaceDetailArea(0, 0, 0, 0);
        for (const Rect& edge : drawn.edges) {
            p.setDrawArea(edge[0], edge[1], edge[2], edge[3]);
            p.draw();
        }
        p.setTexture(GPUBeautyMixAllProgram::kBlurImage, blurred);
        if (detail) p.setFaceDetailArea((*detail)[0], (*detail)[1], (*detail)[2], (*detail)[3]);
    }
    p.setDrawArea(drawn.face[0], drawn.face[1], drawn.face[2], drawn.face[3]);
    p.draw();
    p.clearDrawArea();
    outputFBO->unbindFrameBuffer();
}

void EffectGPUBeauty::setTableDegrees() {
    const double ruddy = options_.effect.redness * 0.7;
    mixAll->setRuddyDegree(static_cast<float>(ruddy * ruddy));
    mixAll->setWhiteDegree(std::sqrt(options_.effect.lightness));
}

void EffectGPUBeauty::updateColourTable() {
    if (!colourTable_ || !whitenLut_ || !ruddyLut_) return;
    // The degrees the final pass holds: a value its setter refused keeps the previous one.
    setTableDegrees();
    const std::array<float, 2> degrees = {mixAll->uniformValue(GPUBeautyMixAllProgram::kRuddyDegree),
                                          mixAll->uniformValue(GPUBeautyMixAllProgram::kWhiteDegree)};
    if (!colourTableFbo_) {
        // Ten bits a channel: the one table adds no rounding of its own to the two it replaces.
        ensureFramebuffer(colourTableFbo_, GPUBeautyColourTableProgram::kSize, GPUBeautyColourTableProgram::kSize,
                          true);
        tableDegrees_.reset();
    }
    if (!colourTableFbo_ || tableDegrees_ == degrees) return;
    colourTable_->setTables(ruddyLut_.get(), whitenLut_.get());
    colourTable_->setDegrees(degrees[0], degrees[1]);
    drawPass(*colourTable_, *colourTableFbo_);
    if (!colourVolume_) colourVolume_ = std::make_shared<VolumeTable>();
    colourTableFbo_->bindFrameBuffer();
    const bool copied =
        colourVolume_->copyTiles(GPUBeautyColourTableProgram::kSize, GPUBeautyColourTableProgram::kSteps, GL_RGB10_A2);
    colourTableFbo_->unbindFrameBuffer();
    if (!copied) {
        VE_LOGE("EffectGPUBeauty: the colour table does not fit the context");
        colourVolume_.reset();
        return;
    }
    tableDegrees_ = degrees;
}

void EffectGPUBeauty::placeDefaultTemplate() {
    // Until a face places the template: without face data the whole frame
    // counts as skin; with the face path on, no face has been seen, so nothing
    // does.
    mixAll->setMaskTransform(options_.privateParam.faceBuffing ? kNoSkin : kWholeFrameSkin, 0, 0, kTemplateWidth,
                             kTemplateHeight);
}

void EffectGPUBeauty::setFinalValues(TextureBase* blurred, TextureBase* maskTexture,
                                     const std::array<float, 9>* placed) {
    GPUBeautyMixAllProgram& p = *mixAll;
    const BeautyEffectOption& effect = options_.effect;
    const double sharpen = effect.noiseLevel >= 1 ? effect.sharpness * 0.9 : effect.sharpness;
    p.setSharpen(static_cast<float>(sharpen * sharpen));
    // The ruddiness and whitening tables reach the pass merged into the colour table.
    p.setTextures({inputTexture.get(), blurred, contrastMaxLut_.get(), contrastMinLut_.get(), toothLut_.get(),
                   faceTemplateMask_.get()});
    p.setTexelOffset(1.0f / static_cast<float>(outWidth), 1.0f / static_cast<float>(outHeight));
    p.setFbEnable(options_.privateParam.faceBuffing ? 1.0f : 0.0f);
    if (options_.privateParam.faceBuffing) {
        p.setMask(maskTexture);
        if (placed != nullptr) p.setMaskTransform(*placed, outWidth, outHeight, kTemplateWidth, kTemplateHeight);
    }
    if (!templatePlaced_) placeDefaultTemplate();
    const FaceBuffingOption& buffing = options_.faceBuffing;
    p.setBrightenEye(buffing.brightenEye);
    p.setEyePouch(buffing.eyePouch);
    p.setNasolabialFold(buffing.nasolabialFold);
    p.setWhitenTeeth(buffing.whitenTeeth);
    p.setBlurAlpha(std::sqrt(effect.smoothness));
    p.setContrast(contrast_);
    setTableDegrees();
    p.setBrightFactor(options_.custom.brightnessFactor * 0.033f);
    p.setAutoSharpen(options_.custom.autoSharpness);
    p.setFrequencyRange();
    p.setEnableDebugMask(options_.privateParam.faceBuffing && options_.debug.showFaceMask);
    p.setEnableLut(whitenLut_ && ruddyLut_ && colourVolume_ ? 1 : 0);
    if (colourVolume_) p.setColourTable(colourVolume_.get());
}

}  // namespace qel::video
