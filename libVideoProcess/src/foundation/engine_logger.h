#pragma once

#include <atomic>
#include <mutex>

#include "vistrel/i_video_process_engine_observer.h"

namespace qel::video {

enum LogLevel : int { kLogDebug = 3, kLogInfo = 4, kLogWarn = 5, kLogError = 6 };

// The one process-wide logger of the video engine: coloured lines on standard
// output, optionally forwarded to the engine's observer.
class EngineLogger {
public:
    static EngineLogger* instance();

    void log(bool force, const char* tag, int level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 7, 8)));

    // Drops the observer only if it is still the given one, so releasing one
    // engine cannot detach the observer another engine has set since.
    void resetObserver(IVideoProcessEngineObserver* expected);

    // Set directly by their writers, on any thread; atomic so that a write
    // racing a log call on another thread is well defined. Before an observer
    // is destroyed its owner calls resetObserver, which waits for a line
    // being forwarded to it.
    std::atomic<bool> enabled{false};
    std::atomic<bool> forwardToObserver{false};
    std::atomic<IVideoProcessEngineObserver*> observer{nullptr};

private:
    EngineLogger() = default;
    // Recursive so that an observer which logs from inside onLog cannot
    // deadlock; such nested lines are printed but not forwarded again.
    std::recursive_mutex mutex_;
};

}  // namespace qel::video

// Log call sites pass their own file's base name and line. Caller-supplied text
// always goes in as a "%s" argument, never as the format.
#define VE_LOG(level, ...) \
    ::qel::video::EngineLogger::instance()->log(false, "VideoProcess", (level), __FILE_NAME__, __LINE__, __VA_ARGS__)
#define VE_LOG_FORCE(level, ...) \
    ::qel::video::EngineLogger::instance()->log(true, "VideoProcess", (level), __FILE_NAME__, __LINE__, __VA_ARGS__)
#define VE_LOGD(...) VE_LOG(::qel::video::kLogDebug, __VA_ARGS__)
#define VE_LOGI(...) VE_LOG(::qel::video::kLogInfo, __VA_ARGS__)
#define VE_LOGW(...) VE_LOG(::qel::video::kLogWarn, __VA_ARGS__)
#define VE_LOGE(...) VE_LOG(::qel::video::kLogError, __VA_ARGS__)
