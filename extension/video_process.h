#pragma once
// Drives one effects engine for one filter: creates it on a host resource
// task, forwards parameters and effect-node commands, runs frames through it,
// and, as its observer, turns its callbacks into host reports.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "clock.h"
#include "host_ref.h"
#include "vistrel/internal/beauty_effect_option.h"
#include "vistrel/i_video_process_engine.h"

namespace qel::ext {

using EngineFactory = video::IVideoProcessEngine* (*)(bool);

class VideoProcess : public host::RefCountedObject<IHostRefCounted>, public video::IVideoProcessEngineObserver {
public:
    // Public ids of the engine chain, in chain order.
    static constexpr int kEffectChain[] = {104, 102, 101, 203, 201, 105, 202};

    explicit VideoProcess(host::HostRef<IHostFilterControl> control, EngineFactory factory = &createVideoProcessEngine,
                          MillisClock clock = &monotonicMs);
    ~VideoProcess() override;

    void setFilterName(std::string name) { filterName_ = std::move(name); }
    void setInitCallback(std::function<void(bool)> callback) {
        std::lock_guard lock(callbackMutex_);
        initCallback_ = std::move(callback);
    }
    // The owning filter lets go: the callback is dropped and a task that runs
    // later creates no engine.
    // Waits for a callback that is running.
    void detach();
    // Where effect-node materials must lie; empty refuses every material path.
    // Set and read under the owning filter's lock.
    void setMaterialRoot(std::string root) { materialRoot_ = std::move(root); }

    int init();
    int release();
    int reset();
    int handleEffectNodeCommand(const std::string& command, const std::string& json);
    void setParameter(const std::string& key, const std::string& value);
    int getEffectParameter(const std::string& option, const std::string& key, std::string* out, int valueType);
    int processFrame(HostFrameDescription* frame);

    // Host resource-task callbacks; arg is a VideoProcess whose reference the task carries.
    static int32_t videoProcessInitTask(void* arg);
    static int32_t videoProcessReleaseTask(void* arg);

    // IVideoProcessEngineObserver
    void onInitialized(int code) override;
    void onLog(int kind, const char* text) override;
    void onDetectResult(int result, int detectType, const std::shared_ptr<video::IMetaDataInfo>& info,
                        int costMs) override;
    void onEffectProcessed(int result, int effectId, int costMs) override;
    void onFrameProcessed(int) override {}

    // Seen by tests.
    float smoothness() const { return beauty_.smoothness; }
    float lightness() const { return beauty_.lightness; }
    float sharpness() const { return beauty_.sharpness; }
    float redness() const { return beauty_.redness; }
    int32_t contrast() const { return beauty_.contrast; }
    int32_t sdrHdrMode() const { return sdrHdrMode_.load(std::memory_order_relaxed); }
    int32_t maxCostTime() const { return maxCostTime_.load(std::memory_order_relaxed); }
    float sharpenCostAverage() const { return sharpenCostAverage_; }
    bool hasEngine() const { return engine() != nullptr; }
    float effectAverage(int effectId) const;

private:
    void applyBeautyOption(const std::string& value);
    void applySharpenOption(const std::string& value);
    void applySdrHdrOption(const std::string& value);
    // Sends the record when a second has passed since the last one of any group.
    void sendRecordThrottled(const int32_t (&fields)[6]);
    void logParameters(const char* format);
    // The path resolved under the material root, or none (logged).
    std::optional<std::string> confinedMaterialPath(const std::string& path);
    void closeStatsWindow(uint64_t end, bool called);
    void tellInitCallback(bool ok);
    video::IVideoProcessEngine* engine() const { return engine_.load(std::memory_order_acquire); }
    template <class... Args>
    void log(int32_t level, const char* format, Args... args) {
        if (hostControl_) hostControl_->log(level, format, args...);
    }

    std::mutex callbackMutex_;
    std::condition_variable callbackDone_;
    std::function<void(bool)> initCallback_;
    int runningCallbacks_ = 0;  // under callbackMutex_
    int32_t lastFrameType_ = -1;
    int32_t lastYuvFormat_ = -1;
    uint64_t statsWindowStart_ = 0;
    int32_t frameCount_ = 0;
    int32_t costSum_ = 0;
    uint64_t detectWindowStart_ = 0;
    int32_t detectCount_ = 0;
    int32_t detectCostSum_ = 0;
    std::unordered_map<int32_t, uint32_t> effectCounts_;
    std::unordered_map<int32_t, float> effectAverages_;
    std::atomic<video::IVideoProcessEngine*> engine_{nullptr};
    host::HostRef<IHostFilterControl> hostControl_;
    int32_t primaries_ = -1;
    int32_t transfer_ = -1;
    int32_t matrixCoefficients_ = -1;
    int32_t range_ = -1;
    // The beauty values of the parameter record, from smoothness 0.5, lightness 0.6,
    // redness 0.1, contrast level 1 and sharpness 1.0; the sharpness also takes the sharpen level.
    video::BeautyEffectOption beauty_{false, 0.5f, 0.6f, 0.1f, 1, 1.0f, 0.0f, 0};
    std::atomic<int32_t> sdrHdrMode_{0};
    uint64_t lastRecordTime_ = 0;
    std::atomic<int32_t> maxCostTime_{20};
    std::atomic<int32_t> uid_{0};
    float sharpenCostAverage_ = 0.0f;
    std::string filterName_;
    int32_t lastHdrResult_ = 0;
    EngineFactory engineFactory_;
    MillisClock clock_;
    std::string materialRoot_;
    std::atomic<bool> detached_{false};
    bool lastRefusalLogged_ = false;
};

}  // namespace qel::ext
