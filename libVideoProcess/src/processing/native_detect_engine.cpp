/*
 * Finds a readable luma plane for a frame and runs the detectors over it. The frame's flags decide
 * where the picture comes from: the caller's buffer, the frame's own planes, or an internal buffer
 * filled after a texture conversion. Detectors must be created first through CreateDetector or
 * SetDetections, since Process returns kVeNotReady without them. Results go onto the frame as
 * attachments and to the observer, if there is one.
 */
#include "processing/native_detect_engine.h"

#include "detect/detection_factory.h"
#include "detect/detector_names.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "frame/i420_size.h"
#include "gpu_implement/gl/effect/texture_yuv_convertor.h"
#include "util/video_type_util.h"

namespace qel::video {
namespace {

// These are bits that can be combined: a value of 3 means that the frame has both planes and a
// texture.
constexpr unsigned kFlagYUV = 1u;
constexpr unsigned kFlagTexture = 2u;
constexpr unsigned kFlagOtherTexture = 4u;

}  // namespace

NativeDetectEngine::NativeDetectEngine() = default;

NativeDetectEngine::~NativeDetectEngine() {
    for (auto& detector : detectors_) detector->Release();
    detectors_.clear();
    textureConvertor_.reset();
}

std::shared_ptr<IDetectBase> NativeDetectEngine::detector(int type) const {
    auto it = detectorsByType_.find(type);
    return it == detectorsByType_.end() ? nullptr : it->second.lock();
}

int NativeDetectEngine::CreateDetector(const int& type) {
    if (type == 0) return kVeUnsupported;
    // At most one detector exists per type, so asking again for an existing one succeeds and
    // changes nothing.
    if (detector(type)) return 0;
    std::shared_ptr<IDetectBase> made;
    if (type == kDetectBrightness) {
        made = DetectionFactory::create(kDetectBrightness, kBrightnessDetectorName);
    } else if (type == kDetectFace) {
        made = DetectionFactory::create(kDetectFace, kFaceDetectorName);
    } else {
        // A nonzero type that has no detector here is accepted and ignored.
        return 0;
    }
    if (!made) return kVeUnsupported;
    // The map keeps only a weak reference and the list keeps the detector alive. The map entry
    // must be set first, because the move below empties made.
    detectorsByType_[type] = made;
    detectors_.push_back(std::move(made));
    return 0;
}

int NativeDetectEngine::SetDetections(const std::vector<int>& types) {
    if (types.empty()) return kVeBadArgument;
    // Single results are dropped, so a type that cannot be created does not stop the others;
    // detectorCount() shows how many exist.
    for (const int type : types) CreateDetector(type);
    return 0;
}

void NativeDetectEngine::SetBrightnessDetectEnabled(bool value) {
    if (auto brightness = detector(kDetectBrightness)) brightness->enabled = value;
}

// The detectors stay; the next frame that holds only a texture builds a new convertor.
void NativeDetectEngine::ReleaseGLResources() { textureConvertor_.reset(); }

int NativeDetectEngine::Process(const std::shared_ptr<I420VideoFrame>& frame, uint8_t* data, int size, int videoType,
                                bool skip) {
    if (!frame) return kVeBadArgument;
    if (data == nullptr && frame->flags == kFlagYUV) return kVeBadArgument;
    if (detectors_.empty()) return kVeNotReady;
    bool anyEnabled = false;
    for (const auto& d : detectors_) anyEnabled = anyEnabled || d->enabled;
    if (!anyEnabled) return kVeNotReady;

    const int64_t t0 = getCurrentTimeMs();
    const int width = frame->Width();
    const int height = frame->Height();
    if ((frame->flags & (kFlagTexture | kFlagOtherTexture)) != 0) {
        // Sized for the whole I420 picture, odd sizes included.
        const int64_t pictureSize = i420FrameSize(width, height);
        // The byte count alone cannot tell 4x2 from 2x4, which both take 12 bytes, so the sides
        // are compared as well.
        if (width != bufferWidth_ || height != bufferHeight_ ||
            pictureBuffer_.size() != static_cast<size_t>(pictureSize)) {
            pictureBuffer_.assign(static_cast<size_t>(pictureSize), 0);
        }
        data = pictureBuffer_.data();
        size = static_cast<int>(pictureSize);
        videoType = kVideoI420;
    }
    if (frame->flags == kFlagTexture) {
        if (!textureConvertor_) textureConvertor_ = std::make_unique<TextureYUVConvertor>();
        const int r = textureConvertor_->Convert(frame);
        if (r != 0) return r;
    }
    bufferWidth_ = width;
    bufferHeight_ = height;

    // Detectors read the luma plane they are given with its own stride and
    // never beyond the bytes that plane really holds.
    const uint8_t* lumaData = data;
    int lumaSize = size;
    int lumaStride = width;
    // With both flags set the planes are read in place, without a copy into data.
    if ((frame->flags & (kFlagYUV | kFlagTexture)) == (kFlagYUV | kFlagTexture)) {
        lumaData = frame->Buffer(0);
        lumaSize = frame->AllocatedSize(0);
        lumaStride = frame->Stride(0);
    } else if (data != frame->Buffer(0)) {
        // The detectors take I420 only, and the caller's buffer must hold the
        // whole picture before anything is written into it.
        if (videoType != kVideoI420) return kVeUnsupported;
        if (data == nullptr || size < i420FrameSize(width, height)) return kVeBadArgument;
        const int r = ConvertFrameFromI420(frame, static_cast<VideoType>(videoType), 0, data);
        if (r != 0) return kVeFailed;
    } else {
        lumaStride = frame->Stride(0);
    }
    // This check comes after the conversions, so the picture has already been written where one
    // was needed, but no detector runs and no result is attached.
    if (skip) return kVeUnsupported;

    int lastError = 0;
    for (const auto& d : detectors_) {
        const int r = d->Process(1, width, height, lumaData, lumaSize, lumaStride);
        std::shared_ptr<IMetaDataInfo> result;
        if (r == 0) {
            result = d->GetResult();
            if (result) frame->SetAttachment(result->metaType, result);
        } else {
            // A failing detector does not stop the next ones. The last failure is returned even if
            // a later detector succeeds: results 5 and 0 give 5.
            lastError = r;
        }
        if (observer != nullptr) {
            // The time runs from t0, so it includes the conversion and the detectors that ran
            // before this one. On failure the result passed is null.
            observer->onDetectResult(r, d->detectType, result, static_cast<int>(getCurrentTimeMs() - t0));
        }
    }
    return lastError;
}

}  // namespace qel::video
