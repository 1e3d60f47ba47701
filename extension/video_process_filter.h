/*
 * Accepts host properties at any time and applies them to an engine that appears later and may be
 * replaced. start() makes the wrapper, the first frame in adaptVideoFrame posts the engine's init
 * task, and onEngineReady replays the cached properties and queued commands. stop() and the
 * destructor pass the wrapper to retire(), which detaches it before posting the release. Frames
 * work on references copied under filterMutex_, while the feature switches are atomics that the
 * frame path reads without the lock.
 */
#pragma once
// One filter the host drives: keeps its properties and replays them to every
// engine it creates, runs the landmark step and hands each frame to its VideoProcess.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "face_landmark_holder.h"
#include "video_process.h"

namespace qel::ext {

class VideoProcessFilter : public host::RefCountedObject<IHostVideoFilter> {
public:
    explicit VideoProcessFilter(const char* name, EngineFactory factory = &createVideoProcessEngine,
                                MillisClock clock = &monotonicMs);
    ~VideoProcessFilter() override;

    bool slot4() override { return true; }
    void slot5() override {}
    bool slot6() override { return true; }
    int32_t setProperty(const char* key, const char* value, size_t size) override;
    int32_t getProperty(const char* key, char* value, size_t size) override;
    bool start() override;
    void stop() override;
    bool slot11() override { return true; }
    bool slot12() override { return true; }
    int32_t getProcessMode(int32_t* mode) override;
    int32_t setHostControl(IHostFilterControl* control) override;
    int32_t slot15() override { return 0; }
    void getVideoFormatWanted(int32_t* type, int32_t* format) override;
    int32_t processFrameAsync(IHostVideoFrame* frame) override;
    int32_t adaptVideoFrame(IHostVideoFrame* in, IHostVideoFrame** out) override;
    bool slot19() override { return false; }

    // From the init or release of the wrapper from.
    void onEngineReady(const VideoProcess* from, bool ok);

    static std::vector<std::string> splitByDelimiter(std::string_view text, std::string_view delimiter);

    // Seen by tests.
    bool landmarkNeeded() const { return landmarkNeeded_.load(std::memory_order_relaxed); }
    bool beautyEnabled() const { return beautyEnabled_.load(std::memory_order_relaxed); }
    bool faceShapeEnabled() const { return faceShapeEnabled_.load(std::memory_order_relaxed); }
    bool makeupEnabled() const { return makeupEnabled_.load(std::memory_order_relaxed); }
    bool engineStarted() const { return engineStarted_.load(std::memory_order_relaxed); }
    VideoProcess* videoProcess() const { return videoProcess_.get(); }
    std::shared_ptr<FaceLandmarkHolder> landmarkHolder() const { return landmarkHolder_; }

    // Host sizes beyond this are a negative int32 widened, or garbage.
    static constexpr size_t kMaxHostBufferSize = 0x7FFFFFFF;

private:
    void updateLandmarkNeeded();
    void readBackSwitches(VideoProcess* process);
    // Needs both arguments non-null; the caller sets engineStarted_ first so that one task is
    // posted per engine.
    void postEngineInitTask(VideoProcess* process, IHostFilterControl* control);
    // Lets go of a wrapper, posting the release of its engine when one was started.
    void retire(host::HostRef<VideoProcess> process, bool engineStarted);
    std::string areaDefaultText(int32_t area) const;
    bool answerQuery(const std::string& key, std::string* text);

    std::atomic<bool> faceBeautyEnabled_{false};
    std::atomic<bool> faceShapeEnabled_{false};
    // Derived from the other switches by updateLandmarkNeeded; not to be set on its own.
    std::atomic<bool> landmarkNeeded_{false};
    std::shared_ptr<FaceLandmarkHolder> landmarkHolder_;
    // Frames in the current averaging round; it returns to 0 after the round is logged.
    uint32_t frameCostCount_ = 0;
    float avgFrameCost_ = 0.0f;
    float avgLandmarkCost_ = 0.0f;
    std::atomic<uint64_t> lastFormatLogTime_{0};
    host::HostRef<VideoProcess> videoProcess_;
    host::HostRef<IHostFilterControl> hostControl_;
    std::atomic<bool> beautyEnabled_{false};
    std::atomic<bool> makeupEnabled_{false};
    // Survives stop(), so a later engine starts with the same settings. Face area keys carry their
    // area number.
    std::map<std::string, std::string> propertyCache_;
    // Node commands in arrival order, each taken out when it is replayed.
    std::deque<std::pair<std::string, std::string>> pendingNodeCommands_;
    // The last value a frame reported; a different one makes adaptVideoFrame reset the process.
    int32_t lastFrameAttribute_ = 2;
    std::string filterName_;
    std::atomic<int32_t> sdrHdrMode_{0};
    // True from the moment the init task is posted, not from the moment the engine is ready.
    std::atomic<bool> engineStarted_{false};
    // Not recursive, and not to be held while a wrapper is detached.
    std::mutex filterMutex_;
    EngineFactory engineFactory_;
    MillisClock clock_;
};

}  // namespace qel::ext
