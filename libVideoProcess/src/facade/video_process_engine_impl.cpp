/*
 * Puts one object in front of the render, detect and HDR/SDR engines and the material parser,
 * which frames, settings and node operations use under one mutex. initialize makes them once the
 * shared GL context is held, and release frees them. setVideoEffects only notes the wanted
 * effects; the next frame builds the chain from them. A frame goes through the conversion alone
 * when hdrMode_ asks for it, and otherwise through detection, dynamicControl and the render chain.
 * Settings arrive as JSON and are either handled by an entry of parameterCommands or stored as a
 * group.
 */
#include "facade/video_process_engine_impl.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <rapidjson/document.h>

#include "detect/i_detect_base.h"
#include "detect/meta_data_frame_stats.h"
#include "engine/effect_ids.h"
#include "engine/json_text.h"
#include "vistrel/parameter_keys.h"
#include "engine/parameter_json.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "frame/i420_size.h"
#include "frame/video_frame_desc_check.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/base/gpu_image_context.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "material/engine_material_parser.h"
#include "processing/native_detect_engine.h"
#include "processing/native_render_engine.h"
#include "processing/native_sdr_hdr_engine.h"
#include "util/video_type_util.h"

namespace qel::video {
namespace {

// Bits of framePathFlags_, which remembers the path of the latest frame so that switchFramePath
// can tell when it changes.
constexpr unsigned kPathYUV = 1u;
constexpr unsigned kPathTexture = 2u;
constexpr unsigned kPathOther = 4u;

// Makes the GL context current for one scope.
class ContextScope {
public:
    // Attach and detach are paired on every way out of the scope, early returns included. A scope
    // is opened only while the reference from GPUImageContext::acquire is held.
    ContextScope() { GPUImageContext::attach(); }
    ~ContextScope() { GPUImageContext::detach(); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

// A raw I420 description must hold the whole picture its size implies;
// other raw formats are refused later, before anything reads the buffer.
bool rawBufferFits(const VideoFrameDesc& desc) {
    if (desc.raw.format != 1) return true;
    // A 640x480 picture has 307200 luma bytes and two chroma planes of 76800, so the size must be
    // 460800 or more; extra bytes do no harm.
    return desc.raw.size >= i420FrameSize(desc.width, desc.height);
}

// Read-back framebuffers and buffers are sized by the description: a texture
// that is not there must not cost them. Needs the context current.
bool textureExists(const VideoFrameDesc& desc) {
    if (GLTexture::exists(static_cast<GLuint>(desc.texture.textureId))) return true;
    VE_LOGE("processTextureFrame refused, no texture %d in the shared context", desc.texture.textureId);
    return false;
}

void applyColourCodes(I420VideoFrame& frame, const VideoFrameDesc& desc) {
    // Unset codes are replaced here, so what reads the frame need not know kColourCodeUnset.
    frame.colourRange = desc.raw.colour.range == kColourCodeUnset ? 1 : static_cast<int>(desc.raw.colour.range);
    frame.colourMatrix = desc.raw.colour.matrix == kColourCodeUnset ? 4 : static_cast<int>(desc.raw.colour.matrix);
}

// Takes the caller's colour codes and wraps its packed I420 planes; other
// layouts would be read as I420 over a buffer of another size. notify: the
// refusal is reported to the observer.
int wrapCallerPlanes(I420VideoFrame& frame, const VideoFrameDesc& desc, bool& notify) {
    applyColourCodes(frame, desc);
    const VideoType videoType = toVideoType(desc.raw.format);
    if (videoType != kVideoI420) {
        notify = true;
        // A format toVideoType does not know is a bad argument; a known layout other than I420 is
        // unsupported.
        return videoType == kVideoUnknown ? kVeBadArgument : kVeUnsupported;
    }
    const int w = desc.width;
    const int h = desc.height;
    const int cw = i420ChromaExtent(w);
    auto* base = static_cast<uint8_t*>(desc.raw.data);
    // The planes follow each other without padding, with strides w, cw and cw. For 640x480, ySize
    // is 307200 and cSize 76800, so the first chroma plane starts at byte 307200 and the second at
    // 384000.
    const int ySize = w * h;
    const int cSize = static_cast<int>(i420ChromaPlaneSize(w, h));
    if (frame.WrapPlanes(ySize, base, cSize, base + ySize, cSize, base + ySize + cSize, w, h, w, cw, cw) != 0) {
        VE_LOGE("caller's I420 planes refused: %dx%d, %lld bytes", w, h, static_cast<long long>(desc.raw.size));
        return kVeFailed;
    }
    return kVeOk;
}

}  // namespace

VideoProcessEngineImpl::VideoProcessEngineImpl() = default;

// release frees the engines with the context current; nothing is left after it.
VideoProcessEngineImpl::~VideoProcessEngineImpl() {
    // After a successful release observer_ is null and the test below does nothing; when the
    // engine was not initialised, release returns early and leaves observer_ set.
    release();
    // An engine that was never initialised may still have handed its observer
    // to the logger.
    if (observer_ != nullptr) EngineLogger::instance()->resetObserver(observer_);
}

// The text lives only for the length of the call, so an observer has to copy what it wants to
// keep. The callers hold mutex_, which is not recursive: an observer that calls setParameter or a
// frame method from onLog would wait for itself.
void VideoProcessEngineImpl::log(int kind, const std::string& text) const {
    if (observer_ != nullptr) observer_->onLog(kind, text.c_str());
}

// Called with mutex_ held, like log, but with no ContextScope open.
void VideoProcessEngineImpl::frameProcessed(int result) const {
    if (observer_ != nullptr) observer_->onFrameProcessed(result);
}

// Takes a reference to the shared GL context, makes the engines with the context current, and
// undoes what it did when a step fails. A second call without a release in between is refused and
// leaves the running engines alone.
int VideoProcessEngineImpl::initialize(const char* /*config*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    VE_LOGD("VideoProcessEngineImpl::initialize");
    if (inited_) {
        VE_LOGE("initialize, ERR_ALREADY_INITED");
        return kVeAlreadyInitialized;
    }
    const int acquired = GPUImageContext::acquire();
    GPUImageContext* context = GPUImageContext::get();
    // The context can be there and still have failed to come up, so the result, the pointer and
    // the context's own state are all tested.
    if (acquired != 0 || context == nullptr || context->isInitFailed()) {
        // Give the reference back so that a later initialize can try again.
        GPUImageContext::release();
        return kVeFailed;
    }
    bool made = true;
    {
        ContextScope scope;
        try {
            renderEngine_ = std::make_unique<NativeRenderEngine>();
            detectEngine_ = std::make_unique<NativeDetectEngine>();
            sdrHdrEngine_ = std::make_unique<NativeSDRHDREngine>();
            materialParser_ = std::make_unique<EngineMaterialParser>();
        } catch (const std::bad_alloc&) {
            // Running out of memory part-way leaves some of the engines made. They are freed here,
            // while the context is still current, because their GL objects need it.
            renderEngine_.reset();
            detectEngine_.reset();
            sdrHdrEngine_.reset();
            materialParser_.reset();
            made = false;
        }
        // An observer set before initialize found no engines to go to in setObserver, so it is
        // handed on now.
        if (made && observer_ != nullptr) {
            renderEngine_->observer = observer_;
            detectEngine_->observer = observer_;
            sdrHdrEngine_->observer = observer_;
            materialParser_->observer = observer_;
            EngineLogger::instance()->observer = observer_;
        }
        // Comes after the observers are set, so that a report can reach them.
        if (made) renderEngine_->ReportGLInfo();
    }
    // The scope has ended, so the context is detached before the reference to it is given back.
    if (!made) {
        GPUImageContext::release();
        return kVeFailed;
    }
    if (observer_ != nullptr) observer_->onInitialized(0);
    EngineLogger::instance()->enabled = false;
    inited_ = true;
    return 0;
}

// Works before and after initialize: engines that exist get the observer at once, and initialize
// passes it to those made later. Null takes the observer away everywhere.
int VideoProcessEngineImpl::setObserver(IVideoProcessEngineObserver* observer) {
    observer_ = observer;
    if (renderEngine_) renderEngine_->observer = observer;
    if (detectEngine_) detectEngine_->observer = observer;
    if (sdrHdrEngine_) sdrHdrEngine_->observer = observer;
    if (materialParser_) materialParser_->observer = observer;
    // The logger is one per process, so with several engines it reports to the observer set last.
    EngineLogger::instance()->observer = observer;
    return 0;
}

const char* VideoProcessEngineImpl::getInfoText() { return ""; }

// Only reports the path to the observer, a null path as empty text; nothing is loaded or kept.
int VideoProcessEngineImpl::setResourceBundle(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) return kVeNotInitialized;
    if (observer_ == nullptr) return 0;
    log(kObserverLogInfo, std::string("setResourceBundle: ") + (path != nullptr ? path : ""));
    return 0;
}

// Only records the list. The chain is built by the next frame, when the context is current and the
// path, YUV or texture, is known. An empty list is refused and leaves the former effects in place.
int VideoProcessEngineImpl::setVideoEffects(const std::vector<int>& publicIds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) {
        log(kObserverLogError, "setVideoEffects fail, engine not inited");
        return kVeNotInitialized;
    }
    if (publicIds.empty()) return kVeBadArgument;
    publicEffects_ = publicIds;
    effectsDirty_ = true;
    // The old chain may still hold GL resources; clearing this flag lets releaseEnginesGL free
    // them once before the rebuild.
    dirtyResourcesReleased_ = false;
    return 0;
}

int VideoProcessEngineImpl::processHandleFrame(const VideoFrameDesc* /*frame*/) { return kVeUnsupported; }

int VideoProcessEngineImpl::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    return releaseLocked();
}

// Needs mutex_ held. The order matters: the engines go while the context is current, then the
// reference to the context, and observer_ is cleared last because the log and the logger's reset
// still use it.
int VideoProcessEngineImpl::releaseLocked() {
    if (!inited_) return kVeNotInitialized;
    {
        ContextScope scope;
        renderEngine_.reset();
        detectEngine_.reset();
        sdrHdrEngine_.reset();
        materialParser_.reset();
    }
    GPUImageContext::release();
    log(kObserverLogInfo, "video process engine released");
    VE_LOGD("VideoProcessEngineImpl release");
    // The logger must not keep calling an observer that may go away with us.
    EngineLogger::instance()->resetObserver(observer_);
    // With no path bit set, the next frame after a new initialize counts as a change of path, so
    // the chain is built again in the new engines. publicEffects_ is kept and serves for that
    // rebuild.
    framePathFlags_ = 0;
    inited_ = false;
    // An engine that is initialised again has no observer until setObserver is called.
    observer_ = nullptr;
    return 0;
}

// ---- frames ----

void VideoProcessEngineImpl::switchFramePath(int mode) {
    // The chains of the two paths differ (see buildRenderEffects), so the first frame on another
    // path forces a rebuild. Frames that alternate between YUV and texture therefore rebuild each
    // time.
    const unsigned bit = mode == kModeYUV ? kPathYUV : kPathTexture;
    if ((framePathFlags_ & bit) == 0) {
        effectsDirty_ = true;
        dirtyResourcesReleased_ = false;
        framePathFlags_ |= bit;
    }
    // Leaves just the bit of this path. On a texture frame after a YUV frame the flags go from 1
    // to 3 above and to 2 here, so a later YUV frame is seen as a change again.
    framePathFlags_ &= mode == kModeYUV ? ~(kPathTexture | kPathOther) : ~(kPathYUV | kPathOther);
}

void VideoProcessEngineImpl::releaseEnginesGL() {
    // Releases once per change. In a conversion mode the rebuild is not reached and effectsDirty_
    // stays set for many frames; without the second flag each of them would drop the conversion's
    // GL resources again.
    if (!effectsDirty_ || dirtyResourcesReleased_) return;
    ContextScope scope;
    renderEngine_->ReleaseGLResources();
    detectEngine_->ReleaseGLResources();
    sdrHdrEngine_->ReleaseGLResources();
    dirtyResourcesReleased_ = true;
}

// Fills innerRenderEffects_ with the internal ids in the order in which the caller listed the
// effects. False means there is no chain to run, and the frame then ends with kVeBadArgument.
bool VideoProcessEngineImpl::buildRenderEffects(const std::vector<int>& publicIds, int mode, int textureType) {
    if (publicIds.empty()) return false;
    innerRenderEffects_.clear();
    const auto appendMapped = [&] {
        for (const int id : publicIds) {
            const int inner = EffectRegistry::internalIdOf(id);
            // An id that maps outside 1..998 is left out without an error, so the remaining
            // effects still run.
            if (inner >= 1 && inner <= 998) innerRenderEffects_.push_back(inner);
        }
    };
    if (mode == kModeTexture) {
        // A texture of type 0 gets no effects; the list stays empty and the build fails.
        if (textureType != 0) appendMapped();
    } else if (mode == kModeYUV) {
        // A step at each end encloses the mapped effects, because this path starts and ends with
        // planes in memory. The list is thus never empty in this mode, even when no public id
        // maps.
        innerRenderEffects_.push_back(kInnerYUVToTexture);
        appendMapped();
        innerRenderEffects_.push_back(kInnerYUVOutput);
    }
    std::string text = "inner effects: ";
    for (const int id : innerRenderEffects_) text += std::to_string(id) + " ";
    VE_LOGD("buildRenderEffects, %s", text.c_str());
    log(kObserverLogInfo, text);
    return !innerRenderEffects_.empty();
}

bool VideoProcessEngineImpl::buildDetections(const std::vector<int>& publicIds) {
    // True means only that there were effects to look at; it does not say that one of them needs a
    // detection.
    if (publicIds.empty()) return false;
    std::string text = "inner detections: ";
    for (const int id : publicIds) {
        // Only the low-light effect asks for a detection; other ids give 0 and are passed over.
        const int type = id == kPublicLowlight ? kDetectBrightness : 0;
        if (type == 0) continue;
        // The list is not cleared between builds, so a type already in it must not be added a
        // second time.
        if (std::find(innerDetections_.begin(), innerDetections_.end(), type) != innerDetections_.end()) continue;
        innerDetections_.push_back(type);
        text += std::to_string(type) + " ";
    }
    log(kObserverLogInfo, text);
    return true;
}

// Judges the statistics attached to the frame. A frame without pixels in memory, or without
// statistics, counts as not dark and leaves the state in lowlight_ untouched.
bool VideoProcessEngineImpl::updateLowlightAdaptive(const std::shared_ptr<I420VideoFrame>& frame) {
    if (frame->IsEmpty()) return false;
    const auto stats = std::dynamic_pointer_cast<MetaDataFrameStats>(frame->GetAttachment(kMetaFrameStats));
    if (!stats) return false;
    return lowlight_.update(stats->mean, stats->darkRatio);
}

// Runs between detection and rendering, so the verdict on a frame's brightness already counts for
// that same frame.
int VideoProcessEngineImpl::dynamicControl(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!frame) return kVeBadArgument;
    // A frame flagged as YUV alone must have pixels. A texture frame may have none, since its
    // picture is in the texture.
    if (frame->flags == I420VideoFrame::kFlagYUV && frame->IsEmpty()) return kVeBadArgument;
    if (!renderEngine_) return kVeFailed;
    const bool wantsLowlight =
        std::find(publicEffects_.begin(), publicEffects_.end(), kPublicLowlight) != publicEffects_.end();
    // Only mode 0 decides frame by frame. In mode 1 applyLowlight has stored adaptive as true, and
    // a verdict written here would overwrite it.
    if (wantsLowlight && lowlightEnabled_ && lowlightMode_ == 0) {
        const bool verdict = updateLowlightAdaptive(frame);
        renderEngine_->SetParameter(keys::lowlight::kGroup, keys::lowlight::kAdaptive, VEValue(verdict));
        renderEngine_->OnParameterChanged(keys::lowlight::kGroup);
    }
    return 0;
}

// Converts the picture in place of the effect chain. For HDR to SDR the result is copied back into
// the caller's buffer here; for SDR to HDR this method does no copy of its own.
int VideoProcessEngineImpl::hdrYUVShortCut(const VideoFrameDesc& desc) {
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    if (!frame) return kVeFailed;
    const int w = desc.width;
    const int h = desc.height;
    // The frame gets planes of its own instead of wrapping the caller's, whose picture may be in
    // another format than I420.
    const int r0 = frame->Allocate(w, h, w, i420ChromaExtent(w), i420ChromaExtent(w));
    if (r0 != 0) return r0;
    frame->flags |= I420VideoFrame::kFlagYUV;
    auto* data = static_cast<uint8_t*>(desc.raw.data);
    int r;
    {
        // The context is needed for the conversion only; the copy to the caller's buffer comes
        // after it is detached.
        ContextScope scope;
        const int64_t start = getCurrentTimeMs();
        if (hdrMode_ == kHdrToSdr) {
            r = sdrHdrEngine_->HdrYUV2SdrYUVConvert(frame, static_cast<int>(desc.raw.format), w, h, data, desc.raw.size,
                                                    desc.raw.colour);
            VE_LOGD("HDR2SDR total cost = %lu\n", static_cast<unsigned long>(getCurrentTimeMs() - start));
        } else {
            r = sdrHdrEngine_->SdrYUV2HdrYUVConvert(frame, static_cast<int>(desc.raw.format), w, h, data, desc.raw.size,
                                                    desc.raw.colour);
            VE_LOGD("SDR2HDR total cost = %lu\n", static_cast<unsigned long>(getCurrentTimeMs() - start));
        }
    }
    // rawBufferFits tested the size for format 1 only, so for other formats this is the first
    // comparison with the I420 size, and it has to come before the write.
    if (r == 0 && hdrMode_ == kHdrToSdr) {
        // The packed I420 result must fit the caller's buffer.
        if (desc.raw.size < i420FrameSize(w, h)) return kVeBadArgument;
        r = ConvertFrameFromI420(frame, kVideoI420, 0, data);
    }
    return r;
}

int VideoProcessEngineImpl::hdrTextureShortCut(const VideoFrameDesc& desc, uint32_t* outTextureId,
                                               uint64_t* outHandle) {
    // The frame only describes the caller's texture: it gets a size, a matrix and an id, but no
    // planes in memory.
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    if (!frame) return kVeFailed;
    frame->flags |= I420VideoFrame::kFlagTexture;
    frame->textureType = static_cast<int>(desc.texture.textureType);
    frame->textureId = static_cast<uint32_t>(desc.texture.textureId);
    frame->SetWidth(desc.width);
    frame->SetHeight(desc.height);
    std::copy(std::begin(desc.texture.textureMatrix), std::end(desc.texture.textureMatrix), frame->textureMatrix);
    ContextScope scope;
    if (!textureExists(desc)) return kVeBadArgument;
    const int r = hdrMode_ == kHdrToSdr ? sdrHdrEngine_->HdrTex2SdrTexConvert(frame, kModeTexture)
                                        : sdrHdrEngine_->SdrTex2HdrTexConvert(frame, kModeTexture);
    // When the conversion fails, the caller gets its own texture id back with handle 0, so it
    // still has a picture to show. Both pointers may be null.
    if (outTextureId != nullptr) {
        *outTextureId = r != 0 ? static_cast<uint32_t>(desc.texture.textureId) : frame->textureId;
    }
    if (outHandle != nullptr) *outHandle = r != 0 ? 0 : frame->outputHandle;
    return r;
}

// Checks the state and the description, settles which chain is due, and then runs either the
// conversion or the chain. mutex_ is held throughout, so a setting cannot change in the middle of
// a frame.
int VideoProcessEngineImpl::processYUVFrame(const VideoFrameDesc* desc) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) {
        frameProcessed(kVeNotInitialized);
        return kVeNotInitialized;
    }
    // Only raw descriptions carry a buffer; a short buffer is never touched.
    if (desc == nullptr || desc->kind != kFrameKindRaw || !isValidFrameDesc(desc) || !rawBufferFits(*desc)) {
        // A refused description is told by the return value alone, without onFrameProcessed.
        return kVeBadArgument;
    }
    // Must come before releaseEnginesGL, which looks at the effectsDirty_ that a change of path
    // sets.
    switchFramePath(kModeYUV);
    releaseEnginesGL();
    // On this path onFrameProcessed is not called; the result is only returned.
    if (hdrMode_ == kHdrToSdr || hdrMode_ == kSdrToHdr) return hdrYUVShortCut(*desc);

    // Callbacks go out after the context is released from this thread.
    bool notify = false;
    int r;
    {
        ContextScope scope;
        r = runYUVFrame(*desc, notify);
    }
    if (notify) frameProcessed(r);
    return r;
}

// Needs the context current and releaseEnginesGL already done. When the build fails effectsDirty_
// stays set, so the next frame tries again: as long as no effects were ever given, each frame
// outside the conversion modes ends here with kVeBadArgument.
int VideoProcessEngineImpl::rebuildChainIfDirty(int mode, int textureType) {
    if (!effectsDirty_) return kVeOk;
    if (!buildRenderEffects(publicEffects_, mode, textureType)) return kVeBadArgument;
    renderEngine_->SetRenderEffects(innerRenderEffects_);
    if (buildDetections(publicEffects_)) detectEngine_->SetDetections(innerDetections_);
    effectsDirty_ = false;
    // The new chain can take GL resources again, so the next change has to be able to release
    // them.
    dirtyResourcesReleased_ = false;
    return kVeOk;
}

// The part of processYUVFrame that needs the context current. It leaves notify true when the
// result should go to the observer; the caller does that once the context is detached.
int VideoProcessEngineImpl::runYUVFrame(const VideoFrameDesc& desc, bool& notify) {
    if (const int r = rebuildChainIfDirty(kModeYUV, 0); r != kVeOk) {
        notify = true;
        return r;
    }
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    if (!frame) return kVeFailed;
    if (const int r = wrapCallerPlanes(*frame, desc, notify); r != kVeOk) return r;
    frame->flags |= I420VideoFrame::kFlagYUV;

    // Detection has to come before dynamicControl, which reads the statistics attached to the
    // frame. The enabled flag is passed on for each frame, so a change made by applyLowlight takes
    // effect with the next one.
    detectEngine_->SetBrightnessDetectEnabled(lowlightEnabled_);
    // Detectors take an int byte count; a larger buffer still holds the picture.
    const int detectSize = static_cast<int>(std::min<int64_t>(desc.raw.size, INT32_MAX));
    detectEngine_->Process(frame, static_cast<uint8_t*>(desc.raw.data), detectSize, kVideoI420, false);
    // A failure here ends the frame before rendering, and notify stays false.
    const int control = dynamicControl(frame);
    if (control != 0) return control;

    const int r = renderEngine_->Process(frame, NativeRenderEngine::kModeYUV);
    VE_LOGD("processYUVFrame proc_ret:%d", r);
    notify = true;
    return r;
}

// outTextureId and outHandle may be null. They are not written when the frame is refused early,
// for instance for a bad description, so the caller should not read them after an error without
// having set them first.
int VideoProcessEngineImpl::processTextureFrame(const VideoFrameDesc* texture, const VideoFrameDesc* yuv,
                                                uint32_t* outTextureId, uint64_t* outHandle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) {
        frameProcessed(kVeNotInitialized);
        return kVeNotInitialized;
    }
    if (texture == nullptr || texture->kind != kFrameKindTexture || !isValidFrameDesc(texture)) return kVeBadArgument;
    // A yuv of another kind or with an invalid description is treated as if it were null. One that
    // is valid but too short refuses the whole frame.
    const bool withYUV = yuv != nullptr && yuv->kind == kFrameKindRaw && isValidFrameDesc(yuv);
    if (withYUV && !rawBufferFits(*yuv)) return kVeBadArgument;

    switchFramePath(kModeTexture);
    releaseEnginesGL();
    if (hdrMode_ == kHdrToSdr || hdrMode_ == kSdrToHdr) return hdrTextureShortCut(*texture, outTextureId, outHandle);

    bool notify = false;
    int r;
    {
        ContextScope scope;
        r = runTextureFrame(*texture, withYUV ? yuv : nullptr, outTextureId, outHandle, notify);
    }
    if (notify) frameProcessed(r);
    return r;
}

// The part of processTextureFrame that needs the context current, with notify used as in
// runYUVFrame. yuv is either null or already checked for kind, description and size.
int VideoProcessEngineImpl::runTextureFrame(const VideoFrameDesc& texture, const VideoFrameDesc* yuv,
                                            uint32_t* outTextureId, uint64_t* outHandle, bool& notify) {
    if (const int r = rebuildChainIfDirty(kModeTexture, static_cast<int>(texture.texture.textureType)); r != kVeOk) {
        notify = true;
        return r;
    }
    if (!textureExists(texture)) return kVeBadArgument;
    // The render engine would answer an empty chain so; detection must not
    // read the texture back first.
    if (renderEngine_->chain().empty()) {
        // The caller gets its own texture back, although the result is an error.
        if (outTextureId != nullptr) *outTextureId = static_cast<uint32_t>(texture.texture.textureId);
        if (outHandle != nullptr) *outHandle = 0;
        notify = true;
        return kVeBadArgument;
    }
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    if (!frame) return kVeFailed;
    // The planes serve the detectors, while the chain works on the texture. kFlagYUV is not added
    // here even when planes are given, so dynamicControl does not demand pixels.
    if (yuv != nullptr) {
        if (const int r = wrapCallerPlanes(*frame, *yuv, notify); r != kVeOk) return r;
    }
    frame->flags |= I420VideoFrame::kFlagTexture;
    std::copy(std::begin(texture.texture.textureMatrix), std::end(texture.texture.textureMatrix), frame->textureMatrix);
    frame->textureType = static_cast<int>(texture.texture.textureType);
    frame->textureId = static_cast<uint32_t>(texture.texture.textureId);
    // The picture in memory has to hold the texture's: the detectors read it.
    if (frame->SetWidth(texture.width) != 0 || frame->SetHeight(texture.height) != 0) {
        VE_LOGE("processTextureFrame refused: the %dx%d picture in memory does not hold the %dx%d texture",
                yuv != nullptr ? yuv->width : 0, yuv != nullptr ? yuv->height : 0, texture.width, texture.height);
        notify = true;
        return kVeBadArgument;
    }

    detectEngine_->SetBrightnessDetectEnabled(lowlightEnabled_);
    // No separate buffer goes along, unlike on the YUV path: the frame alone carries the input, be
    // it planes or a texture.
    detectEngine_->Process(frame, nullptr, 0, kVideoI420, false);
    const int control = dynamicControl(frame);
    if (control != 0) {
        VE_LOGE("processTextureFrame failed in dynamic control");
        return control;
    }

    const int r = renderEngine_->Process(frame, NativeRenderEngine::kModeTexture);
    // As in hdrTextureShortCut, a failure gives back the caller's texture and handle 0, so a
    // result that was not finished is never handed out.
    if (outTextureId != nullptr) {
        *outTextureId = r != 0 ? static_cast<uint32_t>(texture.texture.textureId) : frame->textureId;
    }
    if (outHandle != nullptr) *outHandle = r != 0 ? 0 : frame->outputHandle;
    notify = true;
    return r;
}

// ---- parameters and commands ----

int VideoProcessEngineImpl::setParameter(const char* key, const char* json) {
    // Tested before the echo, since building a std::string from a null pointer is undefined.
    if (key == nullptr || json == nullptr) return kVeBadArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    // The echo goes out before the state and the JSON are checked, so the observer also sees calls
    // that then fail.
    log(kObserverLogParameterEcho, std::string("key :") + key + " param: " + json);
    return applyParameterJson(key, json);
}

// Keeps two copies in step: the stored key for the effect, and lowlightEnabled_ for the frame
// methods here. It does not announce the change; applyLowlight does so once at its end.
int VideoProcessEngineImpl::setLowlightEnabled(bool enabled) {
    if (!inited_) return kVeNotInitialized;
    renderEngine_->SetParameter(keys::lowlight::kGroup, keys::lowlight::kEnable, VEValue(enabled));
    lowlightEnabled_ = enabled;
    return 0;
}

// Sends the document one of three ways: to a command of the table, to nothing but a warning when
// no effect reads the group, or into the store. The table is asked first, because a group such as
// the encode parameters is stored although no effect reads it.
int VideoProcessEngineImpl::applyParameterJson(const std::string& key, const char* json) {
    if (!inited_) return kVeNotInitialized;
    rapidjson::Document doc;
    if (parseJsonText(doc, json) != kVeOk) {
        log(kObserverLogError, "setParameter failed, invalid json string");
        return kVeBadJson;
    }
    if (const ParameterCommand* command = findParameterCommand(key)) {
        // Not every command takes an object; "force_glfinish" takes the bare text true. A problem
        // found here is only logged, and the document is applied all the same.
        if (doc.IsObject()) checkMembers(key, command->keys, doc);
        // apply is a pointer to a member function, hence the call through this. It gets the raw
        // text next to the document, since applyForceGlFinish compares the text itself.
        return (this->*command->apply)(key, json, doc);
    }
    if (!EffectRegistry::readsGroup(key)) {
        warnOnce(key, "", "setParameter \"" + key + "\": no effect reads this group; nothing stored");
        // The host gets 0, so the warning is the only sign that nothing was stored.
        return 0;
    }
    // Keys come from the effects and from the render engine itself. A name that occurs on both
    // sides is no trouble: memberProblem accepts a value that fits either entry.
    std::vector<OptionKeyInfo> known = EffectRegistry::optionKeys(key);
    for (OptionKeyInfo& own : NativeRenderEngine::optionKeys(key)) known.push_back(std::move(own));
    // A group no one lists keys for is not checked.
    checkMembers(key, known, doc);
    return applyStoredGroup(key, json, doc);
}

void VideoProcessEngineImpl::warnOnce(const std::string& group, const std::string& key, const std::string& problem) {
    // insert tells whether the pair is new. The newline keeps the two names apart; without it "ab"
    // with "c" and "a" with "bc" would be one entry. A second, different problem with the same key
    // stays silent as well.
    if (!warnedKeys_.insert(group + '\n' + key).second) return;
    VE_LOG_FORCE(kLogWarn, "%s", problem.c_str());
}

void VideoProcessEngineImpl::checkMembers(const std::string& group, const std::vector<OptionKeyInfo>& keys,
                                          const rapidjson::Value& root) {
    // Against an empty list every member would count as unknown, so no list means no check.
    if (keys.empty()) return;
    parameter_json::forEachGroupMember(root, [&](const std::string& name, const rapidjson::Value& value) {
        const std::string problem = parameter_json::memberProblem(keys, name, value);
        if (!problem.empty()) warnOnce(group, name, "setParameter \"" + group + "\": " + problem);
    });
}

// The keys setParameter handles itself. An entry holds the key, how it is matched, the method that
// applies it, a description, the member keys for checkMembers and an example. The first match
// wins, so a kPrefix entry must not stand before a longer key that begins the same way.
const std::vector<VideoProcessEngineImpl::ParameterCommand>& VideoProcessEngineImpl::parameterCommands() {
    using K = OptionKeyInfo;
    constexpr auto kInt = OptionType::kInt;
    constexpr auto kBool = OptionType::kBool;
    constexpr auto kText = OptionType::kText;
    // Built on the first call; C++ runs a local static's initialiser once, even with several
    // threads. The vector does not change afterwards, which lets findParameterCommand return
    // pointers into it.
    static const std::vector<ParameterCommand> commands = [&] {
        std::vector<K> landmarkKeys = {{keys::algorithm::kRotation, kInt, std::nullopt, "0"}};
        // The names come from the same arrays that applyFaceLandmark walks, so a name added there
        // is both checked and stored.
        for (const char* name : keys::algorithm::kFaceTexts)
            landmarkKeys.push_back({name, kText, std::nullopt, "\"\""});
        for (const char* name : keys::algorithm::kCoverFlags)
            landmarkKeys.push_back({name, kBool, std::nullopt, "false"});
        return std::vector<ParameterCommand>{
            {keys::encode::kGroup,
             KeyMatch::kWhole,
             &VideoProcessEngineImpl::applyStoredGroup,
             "Stored as given, every member under its name; no effect reads it.",
             {},
             "{}"},
            {keys::private_param::kGroup,
             KeyMatch::kWhole,
             &VideoProcessEngineImpl::applyEngineGroup,
             "The engine's own group: set through \"force_glfinish\" and \"face_beauty\"; nothing stored.",
             {},
             "{}"},
            {keys::face_shape_area::kGroup,
             KeyMatch::kPrefix,
             &VideoProcessEngineImpl::applyFaceShapeArea,
             "One face-shape area's strength, stored under the area's number; any key that starts with the "
             "group's name is taken.",
             {{keys::face_shape_area::kArea, kInt, std::nullopt, "-1"},
              {keys::face_shape_area::kStrength, kInt, std::nullopt, "0"}},
             R"({"area": 3, "strength": 40})"},
            {keys::lowlight::kGroup,
             KeyMatch::kWhole,
             &VideoProcessEngineImpl::applyLowlight,
             "Low-light enhancement: enable 0/1; mode 0 adaptive (the frames' brightness decides), 1 always on; "
             "level 0/1.",
             {{keys::lowlight::kEnable, kInt, ValueRange{0, 1}, "0"},
              {keys::lowlight::kMode, kInt, ValueRange{0, 1}, "0"},
              {keys::lowlight::kLevel, kInt, ValueRange{0, 1}, "0"}},
             R"({"enable": 1, "mode": 0, "level": 1})"},
            {keys::sdr_hdr::kCommand,
             KeyMatch::kWhole,
             &VideoProcessEngineImpl::applySdrHdr,
             "HDR/SDR conversion in place of the effect chain: mode 1 HDR to SDR, 2 SDR to HDR, 0 back to the "
             "chain; resPath: the conversion's resource directory.",
             {{keys::sdr_hdr::kMode, kInt, ValueRange{0, 2}, "0"},
              {keys::sdr_hdr::kResPath, kText, std::nullopt, "\"\""}},
             R"({"mode": 1, "resPath": "/path/to/res"})"},
            {keys::face_landmark::kCommand, KeyMatch::kWhole, &VideoProcessEngineImpl::applyFaceLandmark,
             "The landmarks of up to two faces (texts) and their cover flags, for the face effects; every key "
             "absent is cleared.",
             std::move(landmarkKeys), R"({"rotation": 0, "face0": "...", "box0": "..."})"},
            {keys::force_glfinish::kCommand,
             KeyMatch::kWhole,
             &VideoProcessEngineImpl::applyForceGlFinish,
             "The JSON text true: wait for the GPU at the end of every frame; any other text: do not.",
             {},
             "true"},
            {keys::face_beauty::kCommand,
             KeyMatch::kWhole,
             &VideoProcessEngineImpl::applyFaceBeauty,
             "Switches the beauty effect's face path (face mask and face-detail retouches).",
             {{keys::private_param::kEnableFaceBuffing, kBool, std::nullopt, "false"}},
             R"({"enable_fb": true})"},
        };
    }();
    return commands;
}

const VideoProcessEngineImpl::ParameterCommand* VideoProcessEngineImpl::findParameterCommand(std::string_view key) {
    for (const ParameterCommand& command : parameterCommands()) {
        // A kPrefix entry also takes keys longer than its own; a kWhole entry needs the exact
        // text.
        if (command.match == KeyMatch::kPrefix ? key.starts_with(command.key) : key == command.key) return &command;
    }
    return nullptr;
}

int VideoProcessEngineImpl::applyStoredGroup(const std::string& key, const char*, const rapidjson::Document& doc) {
    // All members are stored before the one announcement, so the effects see the group as a whole.
    // A member that cannot be stored is reported to the observer and does not change the 0
    // returned.
    parameter_json::storeGenericGroup(*renderEngine_, observer_, key, doc);
    renderEngine_->OnParameterChanged(key);
    return 0;
}

int VideoProcessEngineImpl::applyEngineGroup(const std::string& key, const char*, const rapidjson::Document&) {
    // Nothing of the document reaches the store. The empty second name makes this one warning for
    // the whole group, whatever members it holds.
    warnOnce(key, "",
             "setParameter \"" + key + "\": set through \"force_glfinish\" and \"face_beauty\"; nothing stored");
    return 0;
}

int VideoProcessEngineImpl::applyFaceShapeArea(const std::string&, const char*, const rapidjson::Document& doc) {
    NativeRenderEngine& render = *renderEngine_;
    const int area = parameter_json::intMember(doc, keys::face_shape_area::kArea, -1);
    const int strength = parameter_json::intMember(doc, keys::face_shape_area::kStrength, 0);
    // {"area": 3, "strength": 40} is stored under the key "3" as the pair (3, 40), so each area
    // has an entry of its own and an update replaces only that one. A missing or negative area
    // stores nothing, though the change is still announced.
    if (area >= 0)
        render.SetParameter(keys::face_shape_area::kGroup, std::to_string(area), VEValue::makePair(area, strength));
    render.OnParameterChanged(keys::face_shape_area::kGroup);
    return 0;
}

int VideoProcessEngineImpl::applyLowlight(const std::string&, const char*, const rapidjson::Document& doc) {
    NativeRenderEngine& render = *renderEngine_;
    // -1 stands for a member that is absent or not an int, so a document with only "level" leaves
    // enable and mode alone. A JSON true is not an int either and changes nothing.
    const int enable = parameter_json::intMember(doc, keys::lowlight::kEnable, -1);
    if (enable == 0) {
        setLowlightEnabled(false);
        // State and stored key are cleared together. While low-light is off dynamicControl does
        // not write the key, so an old verdict would otherwise stay in the store.
        lowlight_.adaptive = false;
        lowlight_.decided = false;  // switched on again, the next frame decides
        render.SetParameter(keys::lowlight::kGroup, keys::lowlight::kAdaptive, VEValue(false));
    } else if (enable == 1) {
        setLowlightEnabled(true);
    }
    // Handled after enable, so the mode has the last word on adaptive: {"enable": 0, "mode": 1}
    // ends with enable false and adaptive true.
    const int mode = parameter_json::intMember(doc, keys::lowlight::kMode, -1);
    if (mode == 0 || mode == 1) {
        render.SetParameter(keys::lowlight::kGroup, keys::lowlight::kMode, VEValue(mode));
        lowlightMode_ = mode;
        if (mode == 0) {
            // Mode 0 starts without a verdict and leaves it to dynamicControl. Mode 1 stores true
            // once, as no frame will decide it.
            lowlight_.reset();
            render.SetParameter(keys::lowlight::kGroup, keys::lowlight::kAdaptive, VEValue(false));
        } else {
            lowlight_.adaptive = true;
            render.SetParameter(keys::lowlight::kGroup, keys::lowlight::kAdaptive, VEValue(true));
        }
    }
    const int level = parameter_json::intMember(doc, keys::lowlight::kLevel, -1);
    if (level == 0 || level == 1) {
        render.SetParameter(keys::lowlight::kGroup, keys::lowlight::kLevel, VEValue(level));
        lowlightLevel_ = level;
    }
    // One announcement after all three parts, so the effects do not act on a half-applied
    // document.
    render.OnParameterChanged(keys::lowlight::kGroup);
    return 0;
}

int VideoProcessEngineImpl::applySdrHdr(const std::string&, const char*, const rapidjson::Document& doc) {
    // Mode 0 returns to the normal chain.
    const int mode = parameter_json::intMember(doc, keys::sdr_hdr::kMode, -1);
    // Another number, or no mode at all, keeps the present one, so a document may give resPath
    // alone.
    if (mode == kHdrNone || mode == kHdrToSdr || mode == kSdrToHdr) hdrMode_ = mode;
    if (doc.IsObject()) {
        auto it = doc.FindMember(keys::sdr_hdr::kResPath);
        if (it != doc.MemberEnd() && it->value.IsString() && it->value.GetStringLength() > 0) {
            // An empty path does not get here, so it cannot clear one set before.
            sdrHdrEngine_->SetResPath(std::string(it->value.GetString(), it->value.GetStringLength()));
        }
    }
    return 0;
}

int VideoProcessEngineImpl::applyFaceLandmark(const std::string&, const char*, const rapidjson::Document& doc) {
    NativeRenderEngine& render = *renderEngine_;
    const auto text = [&](const char* name) {
        if (!doc.IsObject()) return std::string();
        auto it = doc.FindMember(name);
        if (it == doc.MemberEnd() || !it->value.IsString()) return std::string();
        return std::string(it->value.GetString(), it->value.GetStringLength());
    };
    const auto flag = [&](const char* name) {
        if (!doc.IsObject()) return false;
        auto it = doc.FindMember(name);
        // Only a JSON true counts; the number 1 reads as not covered.
        return it != doc.MemberEnd() && it->value.IsTrue();
    };
    // Rotation keeps its stored value when the document lacks it. If it is there but not an int, 0
    // is stored.
    if (doc.IsObject() && doc.HasMember(keys::algorithm::kRotation)) {
        render.SetParameter(keys::algorithm::kGroup, keys::algorithm::kRotation,
                            VEValue(parameter_json::intMember(doc, keys::algorithm::kRotation, 0)));
    }
    // Every text is written on each call, as an empty one when it is absent or not a string, so a
    // face missing from the update does not keep its old landmarks. The flags below go back to
    // false in the same way.
    for (const char* name : keys::algorithm::kFaceTexts) {
        render.SetParameter(keys::algorithm::kGroup, name, VEValue(text(name)));
    }
    for (const char* name : keys::algorithm::kCoverFlags) {
        render.SetParameter(keys::algorithm::kGroup, name, VEValue(flag(name)));
    }
    // The texts are read here, once per update; the effects take the points.
    render.setFaceLandmarks(readStoredFaceLandmarks(render));
    return 0;
}

int VideoProcessEngineImpl::applyForceGlFinish(const std::string&, const char* json, const rapidjson::Document&) {
    NativeRenderEngine& render = *renderEngine_;
    // Compares the raw text and not the parsed value, so "true" with a blank around it, though
    // valid JSON, switches the wait off.
    const bool finish = std::string_view(json) == "true";
    render.SetParameter(keys::private_param::kGroup, keys::private_param::kForceGlFinish, VEValue(finish));
    render.OnParameterChanged(keys::private_param::kGroup);
    // The conversion runs in its own engine, outside the render chain, so it has to be given the
    // setting as well.
    sdrHdrEngine_->SetParameter(keys::private_param::kGroup, keys::private_param::kForceGlFinish, VEValue(finish));
    return 0;
}

int VideoProcessEngineImpl::applyFaceBeauty(const std::string&, const char*, const rapidjson::Document& doc) {
    if (!doc.IsObject()) return 0;
    auto it = doc.FindMember(keys::private_param::kEnableFaceBuffing);
    // Only a JSON bool switches the path; 1, or a document without the key, changes nothing and
    // still gives 0.
    if (it != doc.MemberEnd() && it->value.IsBool()) {
        NativeRenderEngine& render = *renderEngine_;
        render.SetParameter(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing,
                            VEValue(it->value.GetBool()));
        render.OnParameterChanged(keys::private_param::kGroup);
    }
    return 0;
}

int VideoProcessEngineImpl::extraCommand(const char* key, const char* json) {
    if (key == nullptr || json == nullptr) return kVeBadArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    log(kObserverLogCommandEcho, std::string("key :") + key + " command: " + json);
    return applyExtraCommand(key, json);
}

// Looks only at the state and the JSON: on an initialised engine any text that parses gives 0,
// whatever the key.
int VideoProcessEngineImpl::applyExtraCommand(const std::string& /*key*/, const char* json) {
    if (!inited_) return kVeNotInitialized;
    rapidjson::Document doc;
    if (parseJsonText(doc, json) != kVeOk) {
        log(kObserverLogError, "extraCommand failed, invalid json string");
        return kVeBadJson;
    }
    // "render_command" {"reset_first_init": 1} is accepted; nothing needs resetting.
    return 0;
}

// Stores a single value directly, past the command table and the key checks of setParameter. It
// therefore does not update members such as lowlightEnabled_ or hdrMode_, which only the commands
// set.
int VideoProcessEngineImpl::setEffectParameter(const char* group, const char* key, const char* text, int valueType) {
    if (group == nullptr || key == nullptr || text == nullptr) return kVeBadArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) return kVeNotInitialized;
    // Only a number that does not parse is refused. An empty text stores the empty value, which
    // getEffectParameter then reports like an absent one.
    const std::optional<VEValue> value = VEValue::fromText(text, valueType);
    if (!value) return kVeBadArgument;
    const int r = renderEngine_->SetParameter(group, key, *value);
    renderEngine_->OnParameterChanged(group);
    return r;
}

int VideoProcessEngineImpl::getEffectParameter(const char* group, const char* key, int valueType,
                                               std::string* outText) {
    if (group == nullptr || key == nullptr || outText == nullptr) return kVeBadArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) return kVeNotInitialized;
    const VEValue value = renderEngine_->GetParameter(group, key);
    if (!value.isValid()) return kVeFailed;
    // The text follows the kind asked for, not the kind stored: a stored float 2.5 read as kInt
    // gives "0".
    value.toText(*outText, valueType);
    return 0;
}

// ---- effect nodes ----

void VideoProcessEngineImpl::effectNodeFailed(const char* operation, const char* materialPath, int node,
                                              const std::string& detail) const {
    // detail is appended as it is, so it has to bring its own separator. materialPath must not be
    // null, which the node methods test first.
    log(kObserverLogError, std::string("[VideoProcess] ") + operation + " failed, path: " + materialPath +
                               ", node: " + std::to_string(node) + detail);
}

int VideoProcessEngineImpl::setEffectNode(const char* materialPath, int node, const char* templateName) {
    if (materialPath == nullptr) return kVeBadArgument;
    const std::string name = templateName != nullptr ? templateName : "";
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) return kVeNotInitialized;
    int r = materialParser_->loadEffectNodeAtPath(materialPath, node, name);
    if (r == 0) {
        // Loading fills only the parser; this step carries the node's settings into the render
        // engine. After a failed load it is skipped and the engine keeps what it had. A failed
        // apply shows in the return value only.
        r = materialParser_->applyToEngine(renderEngine_.get(), node);
    } else {
        effectNodeFailed("setEffectNode", materialPath, node, ", template: " + name);
    }
    return r;
}

int VideoProcessEngineImpl::removeEffectNode(const char* materialPath, int node) {
    if (materialPath == nullptr) return kVeBadArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) return kVeNotInitialized;
    int r = materialParser_->removeEffectNodeAtPath(materialPath, node);
    if (r == 0) {
        // As in setEffectNode, the parser changes first and the engine follows, and only when the
        // parser succeeded.
        r = materialParser_->applyToEngine(renderEngine_.get(), node);
    } else {
        effectNodeFailed("removeEffectNode", materialPath, node, "");
    }
    return r;
}

int VideoProcessEngineImpl::saveEffectNodeConfig(const char* materialPath, int node) {
    if (materialPath == nullptr) return kVeBadArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) return kVeNotInitialized;
    // Settings may have changed in the engine since the node was loaded, so the parser takes over
    // the current ones first; saving without this step would write the old ones. If it fails,
    // nothing is saved.
    int r = materialParser_->syncFromEngine(renderEngine_.get());
    if (r == 0) r = materialParser_->saveEffectNodeConfigAtPath(materialPath, node);
    if (r != 0) effectNodeFailed("saveEffectNodeConfig", materialPath, node, "");
    return r;
}

int VideoProcessEngineImpl::resetEffectNodeConfig(const char* materialPath, int node) {
    if (materialPath == nullptr) return kVeBadArgument;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inited_) return kVeNotInitialized;
    // A failure here is logged but does not stop the reset; the value returned is that of the load
    // and apply below.
    if (materialParser_->cacheEffectNodeConfigAtPath(materialPath, node) != 0) {
        effectNodeFailed("resetEffectNodeConfig cache", materialPath, node, "");
    }
    // The empty name means the same as a null template in setEffectNode.
    int r = materialParser_->loadEffectNodeAtPath(materialPath, node, "");
    if (r == 0) {
        r = materialParser_->applyToEngine(renderEngine_.get(), node);
    } else {
        effectNodeFailed("resetEffectNodeConfig reload", materialPath, node, "");
    }
    return r;
}

}  // namespace qel::video

// Gives the host a new engine that still needs initialize, or null when it cannot be made. Every
// exception is caught, since none may leave a function that C callers use.
extern "C" VISTREL_EXPORT qel::video::IVideoProcessEngine* createVideoProcessEngine(bool /*flag*/) {
    try {
        return new qel::video::VideoProcessEngineImpl();
    } catch (...) {
        return nullptr;
    }
}
