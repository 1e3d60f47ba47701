// Format negotiation and the per-frame road: landmark step, per-frame
// parameters, the engine, the description handed back.
#include <algorithm>
#include <cstring>

#include "vistrel/parameter_keys.h"
#include "extension_keys.h"
#include "json_document.h"
#include "video_process_filter.h"

namespace qel::ext {

namespace {

constexpr int32_t kWatchedFrameAttribute = 2;
constexpr uint32_t kStatsFrames = 300;
constexpr uint64_t kFormatLogIntervalMs = 5000;

// Code 2 is H.273's "unspecified", so colour fields the host does not fill in are not taken for a
// real colour space. The tables in processFrame turn these 2s and the range 0 into -1.
void presetColour(HostFrameDescription* d) {
    std::memset(d, 0, sizeof(*d));
    d->primaries = 2;
    d->transfer = 2;
    d->matrixCoefficients = 2;
    d->range = 0;
}

float costMs(uint64_t from, uint64_t to) { return static_cast<float>(to - from); }

}  // namespace

int32_t VideoProcessFilter::getProcessMode(int32_t* mode) {
    if (mode) *mode = 0;
    return kHostOk;
}

// Takes over the host's reference. A null control, or the one already held, changes nothing.
// start() passes the held control to the wrapper it creates, so a later one reaches only the next
// wrapper.
int32_t VideoProcessFilter::setHostControl(IHostFilterControl* control) {
    auto given = host::HostRef<IHostFilterControl>::adopt(control);
    std::lock_guard lock(filterMutex_);
    if (given && given.get() != hostControl_.get()) hostControl_ = given;
    return kHostOk;
}

void VideoProcessFilter::getVideoFormatWanted(int32_t* type, int32_t* format) {
    const int32_t t = kHostFrameBuffer;
    // 16-bit input is asked for only in mode 1, the HDR to SDR conversion, and only by the filter
    // of that name; otherwise 8-bit I420 is wanted.
    const int32_t f = filterName_ == kFilterSdrHdr && sdrHdrMode_.load(std::memory_order_relaxed) == 1
                          ? kHostFormatI420x16
                          : kHostFormatI420;
    if (type) *type = t;
    if (format) *format = f;
    host::HostRef<IHostFilterControl> control;
    {
        std::lock_guard lock(filterMutex_);
        control = hostControl_;
    }
    const uint64_t now = clock_();
    // Limits the log to one line in more than five seconds.
    if (control && now - lastFormatLogTime_.load(std::memory_order_relaxed) > kFormatLogIntervalMs) {
        control->log(kHostLogInfo, "VideoProcessFilter::getVideoFormatWanted: type: %d, format: %d", t, f);
        lastFormatLogTime_.store(now, std::memory_order_relaxed);
    }
}

// Lets go of the frame and declines it; the work is done in adaptVideoFrame.
int32_t VideoProcessFilter::processFrameAsync(IHostVideoFrame* frame) {
    host::HostRef<IHostVideoFrame>::adopt(frame).reset();
    return kHostFrameNotProcessed;
}

void VideoProcessFilter::postEngineInitTask(VideoProcess* process, IHostFilterControl* control) {
    // The task carries its own reference, so a host that runs it late never
    // reaches a freed wrapper; the callback drops it.
    process->AddRef();
    // Only the init slot is filled; the release is posted later by retire.
    const HostResourceTask task{kResourceTaskName,
                                &VideoProcess::videoProcessInitTask,
                                nullptr,
                                process,
                                {kResourceTaskFlags[0], kResourceTaskFlags[1]}};
    int32_t out = 0;
    control->postResourceTask(&task, &out);
}

// Runs one frame through landmarks and engine. Until the init task has created an engine,
// process->processFrame fails and the frame is reported as not processed.
int32_t VideoProcessFilter::adaptVideoFrame(IHostVideoFrame* inFrame, IHostVideoFrame** out) {
    auto in = host::HostRef<IHostVideoFrame>::adopt(inFrame);
    if (!in) return kHostFrameNotProcessed;
    host::HostRef<VideoProcess> process;
    host::HostRef<IHostFilterControl> control;
    std::shared_ptr<FaceLandmarkHolder> holder;
    {
        // The copies keep wrapper, control and holder alive for this frame even if stop() runs
        // meanwhile.
        std::lock_guard lock(filterMutex_);
        process = videoProcess_;
        control = hostControl_;
        holder = landmarkHolder_;
    }
    if (!process || !control) return kHostFrameNotProcessed;

    const uint64_t t0 = clock_();
    // The exchange lets only one caller post the task. It follows the null check above, because a
    // flag set without a posted task would keep the engine from ever being created.
    if (!engineStarted_.exchange(true, std::memory_order_relaxed)) postEngineInitTask(process.get(), control.get());

    HostFrameDescription d;
    presetColour(&d);
    in->getDescription(&d);

    int32_t attribute = kWatchedFrameAttribute;
    // A frame that cannot answer the query leaves the remembered value alone. The reset comes
    // before the frame is processed, so the frame with the new value is already handled afresh.
    if (in->queryAttribute(kWatchedFrameAttribute, &attribute) == 0 && attribute != lastFrameAttribute_) {
        process->reset();
        lastFrameAttribute_ = attribute;
    }

    const bool useYuv = d.type == kHostFrameTextureWithBuffer && d.yuvFormat == kHostFormatI420 && d.yuvSize > 0;
    // Native-handle frames carry no pixels this library may read.
    const bool eligible = useYuv || d.type == kHostFrameBuffer;
    uint64_t t1 = 0, t2 = 0;
    bool hasError = false;
    // When this step is skipped, t1 and t2 stay 0 and the frame enters the landmark average with a
    // cost of 0.
    if (holder && landmarkNeeded_.load(std::memory_order_relaxed) && eligible) {
        t1 = clock_();
        // A second description keeps whatever the landmark step writes into it out of the one
        // given to the engine.
        HostFrameDescription d2;
        presetColour(&d2);
        in->getDescription(&d2);
        holder->processFrame(&d2, useYuv);
        JsonDocument landmarks;
        const bool ok = holder->buildResultJson(&landmarks, 0, useYuv ? d.matrix : nullptr);
        t2 = clock_();
        hasError = !ok;
        // Sent before processFrame so that the landmarks belong to this frame, and sent even if
        // building them failed; the failure appears only in the statistics log.
        process->setParameter(keys::face_landmark::kCommand, landmarks.print(false));
    }

    JsonDocument beauty;
    beauty.makeObject();
    beauty.setBool(keys::private_param::kEnableFaceBuffing, beautyEnabled_.load(std::memory_order_relaxed) &&
                                                                faceBeautyEnabled_.load(std::memory_order_relaxed));
    process->setParameter(keys::face_beauty::kCommand, beauty.print(false));

    const int r = process->processFrame(&d);
    const uint64_t t3 = clock_();
    // Failed frames stay out of the averages and leave *out untouched.
    if (r != 0) return kHostFrameNotProcessed;

    const float frameCost = costMs(t0, t3), landmarkCost = costMs(t1, t2);
    const uint32_t n = frameCostCount_;
    if (n == 0) {
        frameCostCount_ = 1;
        avgFrameCost_ = std::max(0.0f, frameCost);
        avgLandmarkCost_ = std::max(0.0f, landmarkCost);
    } else {
        const float fn = static_cast<float>(n);
        // Running mean without a stored sum: with 2 frames at an average of 10, a cost of 16 gives
        // (2 * 10 + 16) / 3 = 12.
        avgFrameCost_ = std::max(0.0f, (fn * avgFrameCost_ + frameCost) / (fn + 1.0f));
        avgLandmarkCost_ = std::max(0.0f, (fn * avgLandmarkCost_ + landmarkCost) / (fn + 1.0f));
        frameCostCount_ = n + 1;
        // Reached when n is 300, so a round covers 301 successful frames.
        if (n + 1 > kStatsFrames) {
            control->log(kHostLogInfo, "VideoProcess <AdaptFrame> avg cost time: %.1f",
                         static_cast<double>(avgFrameCost_));
            control->log(kHostLogInfo, "VideoProcess <FLM> avg cost time: %.1f, has error: %d",
                         static_cast<double>(avgLandmarkCost_), hasError ? 1 : 0);
            frameCostCount_ = 0;
            avgFrameCost_ = 0.0f;
            avgLandmarkCost_ = 0.0f;
        }
    }

    if (out) {
        if (*out != in.get()) {
            // *out needs a reference of its own, because the one held by "in" is dropped on
            // return. A frame that already stood there is released; if it is the same frame, the
            // count stays as it is.
            in->AddRef();
            if (*out) (*out)->Release();
            *out = in.get();
        }
        (*out)->setDescription(&d);
    }
    return kHostOk;
}

}  // namespace qel::ext
