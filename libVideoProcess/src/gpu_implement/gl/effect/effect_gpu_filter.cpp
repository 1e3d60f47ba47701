/*
 * Recolours the input through a lookup table held in a volume texture. UpdateParams picks the
 * makeup node's filter or the effect's own and passes it through SelectFilter to SetFilter, which
 * decodes a table file into cache_. The texture upload waits for drawEffect, which compares
 * filterPath_ with loadedPath_ and uploads only when they differ. Strength is handed to the
 * program on each draw, so changing it alone costs no upload.
 */
#include "gpu_implement/gl/effect/effect_gpu_filter.h"

#include <string_view>

#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "foundation/engine_logger.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "gpu_implement/gl/effect/filter_path.h"
#include "gpu_implement/gl/resources/cube_lut_util.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"

namespace qel::video {
namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    // The length test must come first: for a shorter text the unsigned subtraction would wrap and
    // substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

VE_DEFINE_EFFECT_FACTORY(EffectGPUFilter)

EffectGPUFilter::EffectGPUFilter() : GLEffectBase(kInnerFilter, kNodeEffect, false) {
    timedName = "EffectGPUFilter";
    Init();
}

EffectGPUFilter::~EffectGPUFilter() { VE_LOGD("EffectGPUFilter destruct"); }

int EffectGPUFilter::Init() {
    program_ = std::make_unique<GPUFilterProgram>();
    LoadBuiltinFilter();
    return kVeOk;
}

// Release keeps this image, so a second Init returns at once. A failure here does not fail Init;
// it surfaces in UploadLut when the built-in table is asked for.
void EffectGPUFilter::LoadBuiltinFilter() {
    if (builtinFilter_) return;
    const std::span<const uint8_t> bytes = ModuleResources::find(kBuiltinFilterResource);
    if (bytes.empty()) return;
    std::shared_ptr<ARGBFrame> image =
        ImageUtil::loadPngFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
    // UploadLut reads the pixels with these fixed dimensions, so an image of another size is
    // dropped. 256 x 128 gives 32,768 texels, exactly 32 x 32 x 32 for 32 steps.
    if (image && image->width == kBuiltinWidth && image->height == kBuiltinHeight) builtinFilter_ = std::move(image);
}

// The decoded tables in cache_ and the chosen filterPath_ survive, so drawing after a new Init
// needs an upload but no file read for a cached table.
void EffectGPUFilter::Release() {
    program_.reset();
    lutTexture_.reset();
    // The texture is gone, so the next draw uploads again.
    loadedPath_.clear();
    GLEffectBase::Release();
    VE_LOGD("EffectGPUFilter Release");
}

void EffectGPUFilter::UpdateParams() {
    VEValue value;
    const bool hasFilterEnable = getEffectParam(value, keys::filter_effect::kGroup, keys::filter_effect::kEnable);
    const bool hasStyleEnable = getEffectParam(value, keys::style_makeup::kGroup, keys::style_makeup::kFilterEnable);
    // A missing key reads as 0.
    FilterOptions read;
    if (engine != nullptr) {
        readGroupOrZero(*engine, keys::filter_effect::kGroup, read.filter);
        // The same struct is filled from the style group, with styleFilterKey translating each
        // member's key name.
        readGroupOrZero(*engine, keys::style_makeup::kGroup, read.styleFilter, styleFilterKey);
        readGroupOrZero(*engine, keys::style_makeup::kGroup, read.style);
    }
    options_ = std::move(read);
    const bool filterOn = options_.filter.enable;
    const bool styleOn = options_.styleFilter.enable;
    // With at least one switch stored, the effect stays on while either is true. This must precede
    // SelectFilter, because SetFilter reads enabled to decide whether to load the file.
    if (hasFilterEnable || hasStyleEnable) SetEnable(filterOn || styleOn);

    std::string root;
    std::string name;
    // The makeup node's filter is tried first. The lookup here only tests presence, as the path
    // itself comes from options_; a root that is not stored stays empty.
    if (styleOn && getEffectParam(value, keys::style_makeup::kGroup, keys::style_makeup::kFilterPath)) {
        name = options_.styleFilter.path;
        if (getEffectParam(value, keys::engine::kGroup, keys::engine::kMakeupRoot)) root = value.toString();
    } else if (filterOn && getEffectParam(value, keys::filter_effect::kGroup, keys::filter_effect::kPath)) {
        name = options_.filter.path;
        if (getEffectParam(value, keys::engine::kGroup, keys::engine::kFilterRoot)) root = value.toString();
    }

    double intensity = 1.0;
    double strength = options_.filter.strength;
    if (styleOn) {
        // A filter strength of 0.8 at a style intensity of 0.5 is applied as 0.4. A product
        // outside 0..1 is refused by SetFilter, which leaves the previous filter current.
        intensity = options_.style.styleIntensity;
        strength = options_.styleFilter.strength;
    }

    if (enabled && !name.empty()) {
        SelectFilter(root, name, static_cast<float>(strength * intensity));
    }
}

std::vector<OptionKeyInfo> EffectGPUFilter::optionKeys(std::string_view group) {
    if (group == keys::filter_effect::kGroup) return describeOptions<FilterEffectOption>();
    if (group == keys::style_makeup::kGroup) {
        // The style group holds two sets of keys for this effect: the filter's, under their style
        // names, then the style's own.
        std::vector<OptionKeyInfo> keys = describeOptions<FilterEffectOption>(styleFilterKey);
        for (OptionKeyInfo& key : describeOptions<StyleMakeupOption>()) keys.push_back(std::move(key));
        return keys;
    }
    return {};
}

int EffectGPUFilter::SelectFilter(const std::string& root, const std::string& name, float strength) {
    // The built-in table is no file: a root in front would make it one.
    if (name == kBuiltinFilterName) return SetFilter(name, strength);
    std::string path;
    if (!joinFilterPath(root, name, path)) {
        VE_LOGE("EffectGPUFilter, name = %s, outside the filter root", name.c_str());
        return kVeBadArgument;
    }
    return SetFilter(path, strength);
}

// At least one character must precede the extension: "a.cube" and "a.png" pass, ".cube" and ".png"
// do not. A null path counts as empty, and a refused name leaves lutMode_ unchanged.
bool EffectGPUFilter::CheckLutFormat(const char* path) {
    const std::string_view name = path != nullptr ? std::string_view(path) : std::string_view();
    if (name.size() > 5 && endsWith(name, ".cube")) {
        lutMode_ = kLutCube;
        return true;
    }
    if (name.size() >= 5 && endsWith(name, ".png")) {
        lutMode_ = kLutPng;
        return true;
    }
    return false;
}

int EffectGPUFilter::SetFilter(const std::string& path, float strength) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(strength >= 0.0f && strength <= 1.0f)) return kVeBadArgument;
    if (path == kBuiltinFilterName) {
        strength_ = strength;
        filterPath_ = path;
        return kVeOk;
    }
    // Besides validating the name, this sets lutMode_, which selects the reader below.
    if (!CheckLutFormat(path.c_str())) {
        VE_LOGE("EffectGPUFilter, path = %s, format error!", path.c_str());
        return kVeBadArgument;
    }
    // While disabled, the choice is only recorded and no file is read; a cached table needs no
    // read either.
    if (!enabled || cache_.find(path) != nullptr) {
        strength_ = strength;
        filterPath_ = path;
        return kVeOk;
    }
    CachedLut lut;
    int result;
    if (lutMode_ == kLutCube) {
        result = CubeLutUtil::loadCubeLut(path.c_str(), lut.image);
        // The two readers deliver different pixel layouts, so the format is stored with the image
        // for the later upload.
        lut.format = kPixelRGB8;
    } else {
        result = CubeLutUtil::loadPngLut(path, lut.image);
        lut.format = kPixelRGBA8;
    }
    if (result != 0) {
        VE_LOGE("EffectGPUFilter, path = %s, ret = %d, error!", path.c_str(), result);
        return kVeFailed;
    }
    // The current filter changes only from here on, so a failed load keeps the old path and
    // strength together.
    cache_.insert(path, std::move(lut));
    strength_ = strength;
    filterPath_ = path;
    return kVeOk;
}

int EffectGPUFilter::UploadLut(const std::string& path) {
    if (!lutTexture_) lutTexture_ = std::make_shared<VolumeTable>();
    if (path == kBuiltinFilterName) {
        if (!builtinFilter_) {
            VE_LOGE("EffectGPUFilter, path = %s, built-in table missing", path.c_str());
            return kVeUnsupported;
        }
        // The constants can stand for the image's own size because LoadBuiltinFilter keeps no
        // other.
        if (!lutTexture_->loadTiles(builtinFilter_->data.data(), kBuiltinWidth, kBuiltinHeight, kBuiltinSteps,
                                    kPixelRGBA8)) {
            VE_LOGE("EffectGPUFilter, path = %s, table does not fit the context", path.c_str());
            return kVeUnsupported;
        }
        lutWidth_ = kBuiltinWidth;
        lutHeight_ = kBuiltinHeight;
        lutSize_ = kBuiltinSteps;
        return kVeOk;
    }
    const CachedLut* lut = cache_.find(path);
    // The entry can be absent, since SetFilter accepts a path without loading it while the effect
    // is disabled.
    if (lut == nullptr || !lut->consistent()) {
        VE_LOGE("EffectGPUFilter, path = %s, table not loaded", path.c_str());
        return kVeUnsupported;
    }
    if (!lutTexture_->loadTiles(lut->image.pixels.data(), lut->image.width, lut->image.height, lut->image.lutSize,
                                lut->format)) {
        VE_LOGE("EffectGPUFilter, path = %s, table of %d steps does not fit the context", path.c_str(),
                lut->image.lutSize);
        return kVeUnsupported;
    }
    lutWidth_ = lut->image.width;
    lutHeight_ = lut->image.height;
    lutSize_ = lut->image.lutSize;
    return kVeOk;
}

int EffectGPUFilter::drawEffect(const std::shared_ptr<I420VideoFrame>& /*frame*/) {
    if (!enabled) return kVeNotReady;
    if (!inputTexture) return kVeNotInitialized;
    if (filterPath_.empty()) {
        VE_LOGE("EffectGPUFilter, lutpath = %s", filterPath_.c_str());
        return kVeBadArgument;
    }
    if (!program_) return kVeFailed;
    const std::string path = filterPath_;
    if (path != loadedPath_) {
        const int uploaded = UploadLut(path);
        // Returning before loadedPath_ is updated makes the next draw try the upload again.
        if (uploaded != kVeOk) return uploaded;
    }
    if (!lutTexture_ || lutTexture_->id == 0) {
        VE_LOGE("EffectGPUFilter, m3DLutTex = nullptr");
        return kVeBadArgument;
    }
    // Recorded only once the texture has a valid id, so a match with filterPath_ lets later draws
    // skip the upload.
    loadedPath_ = path;

    program_->setLut(lutWidth_, lutHeight_, lutSize_, strength_);
    drawPass(
        *program_, *outputFBO,
        {{GPUFilterProgram::kInputSampler, inputTexture.get()}, {GPUFilterProgram::kLutSampler, lutTexture_.get()}});
    return kVeOk;
}

}  // namespace qel::video
