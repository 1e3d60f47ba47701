// Runs face detection on one frame at a time: the picture is letterboxed into a fixed-size canvas,
// the network reads that canvas, and the decoder maps its rows back to frame pixels and removes
// overlaps. The public methods lock, check arguments and clean up the result list, while Impl
// holds the buffers, network and decoder that calls reuse. init must have succeeded before detect
// can work.
#define ZAI_NS ZELKA_AI
#define ZAI_BUILD 1

#include "face_detector.h"

#include "aligned_bytes.h"
#include "face_decoder.h"
#include "face_model.h"
#include "foundation/engine_logger.h"

namespace qel::face {

namespace {

constexpr int32_t kFaceInputSize = 256;

}  // namespace

struct FaceDetector::Impl {
    ~Impl() { destroyFaceNet(&net); }

    bool init(float threshold);
    bool detect(const DetectorImage& frame, std::vector<FaceRecord>* faces);

    int32_t inputWidth = kFaceInputSize;
    int32_t inputHeight = kFaceInputSize;
    AlignedBytes i420Buffer;
    AlignedBytes scaledBuffer;
    AlignedBytes canvasBuffer;
    float scoreThreshold = 0.0f;
    std::unique_ptr<FaceDecoder> decoder;
    FaceNet net;
    ScaleScratch scratch;
};

bool FaceDetector::Impl::init(float threshold) {
    scoreThreshold = threshold;
    const size_t pixels = static_cast<size_t>(inputWidth) * inputHeight;
    // All three are sized for the full network input: at 256x256 the planar buffer takes 98304
    // bytes and each packed one 196608. If a later step fails, another init reuses these blocks.
    if (!i420Buffer.allocate(pixels * 3 / 2) || !scaledBuffer.allocate(pixels * 3) ||
        !canvasBuffer.allocate(pixels * 3)) {
        VE_LOGE("face detector: out of memory for its buffers");
        return false;
    }
    if (net.net == nullptr) {
        net = createFaceNet(static_cast<uint32_t>(inputWidth), static_cast<uint32_t>(inputHeight));
        if (net.net == nullptr) {
            VE_LOGE("face detector: the face network cannot be built");
            return false;
        }
    }
    if (decoder == nullptr)
        decoder = std::make_unique<FaceDecoder>(threshold, makeFaceAnchors(inputWidth, inputHeight));
    return true;
}

bool FaceDetector::Impl::detect(const DetectorImage& frame, std::vector<FaceRecord>* faces) {
    const Letterbox lb = computeLetterbox(frame.width[0], frame.height[0], inputWidth, inputHeight);
    // A side of zero leaves nothing to scale, so this stops before letterboxFrame runs.
    if (lb.newW <= 0 || lb.newH <= 0) {
        VE_LOGE("face detector: frame %dx%d scales to nothing", frame.width[0], frame.height[0]);
        return false;
    }
    const LetterboxBuffers buffers{i420Buffer.data(), scaledBuffer.data(), canvasBuffer.data(), inputWidth,
                                   inputHeight};
    const int rc = letterboxFrame(frame, lb, buffers, &scratch);
    if (rc != 0) {
        VE_LOGE("face detector: scaling the frame failed (%d)", rc);
        return false;
    }

    const float* rows = runFaceNet(net, canvasBuffer.data());
    if (rows == nullptr) {
        VE_LOGE("face detector: the network run failed");
        return false;
    }
    // The letterbox used to shrink the frame is also what undoes the padding and scale, so both
    // steps must share the same lb.
    if (!decoder->decode(lb, kFaceAnchorCount, rows)) {
        VE_LOGE("face detector: the network gave non-finite candidates");
        return false;
    }
    decoder->suppress(faces);
    return true;
}

FaceDetector::FaceDetector() : impl_(std::make_unique<Impl>()) {}

FaceDetector::~FaceDetector() = default;

bool FaceDetector::init(float scoreThreshold) {
    std::lock_guard<std::mutex> lock(mutex_);
    return impl_->init(scoreThreshold);
}

bool FaceDetector::detect(const DetectorImage* image, std::vector<FaceRecord>* faces) {
    // Buffers, scratch, network and decoder are shared between calls, so the lock is held for the
    // whole run.
    std::lock_guard<std::mutex> lock(mutex_);
    if (faces == nullptr) return false;
    // Clearing before the checks means a refused image never leaves faces from an earlier call.
    faces->clear();
    if (image == nullptr || !isAcceptedImage(*image)) {
        VE_LOGE("face detector: image refused");
        return false;
    }
    if (impl_->net.net == nullptr || impl_->decoder == nullptr) {
        VE_LOGE("face detector: detect before a successful init");
        return false;
    }
    // Only the record is copied, so the format can be changed without touching the caller's; the
    // plane pointers still refer to the caller's pixels.
    DetectorImage frame = *image;
    frame.format = layoutOf(image->format);
    if (!impl_->detect(frame, faces)) {
        faces->clear();
        return false;
    }
    return true;
}

}  // namespace qel::face
