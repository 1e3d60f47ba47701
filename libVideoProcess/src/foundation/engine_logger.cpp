#include "foundation/engine_logger.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace qel::video {
namespace {

struct LevelText {
    const char* name;
    const char* colour;
};

LevelText levelText(int level) {
    switch (level) {
        case kLogDebug:
            return {"Debug", "\x1b[36m"};
        case kLogInfo:
            return {"Info", "\x1b[32m"};
        case kLogWarn:
            return {"Warn", "\x1b[33m"};
        case kLogError:
            return {"Error", "\x1b[31m"};
        default:
            return {"", ""};
    }
}

// Formats into a growing buffer so that messages of any length come out whole.
bool formatMessage(std::string& out, const char* format, va_list args) {
    std::vector<char> buffer(128);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= buffer.size()) {
        buffer.resize(static_cast<size_t>(n) + 1);
        va_copy(copy, args);
        n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n < 0) return false;
    }
    out.assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

thread_local int tForwardDepth = 0;

}  // namespace

EngineLogger* EngineLogger::instance() {
    // Never destroyed: log calls may come from static destructors.
    static EngineLogger* logger = new EngineLogger();
    return logger;
}

void EngineLogger::log(bool force, const char* /*tag*/, int level, const char* file, int line, const char* format,
                       ...) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!enabled && !force) return;
    if (format == nullptr) return;

    std::string message;
    va_list args;
    va_start(args, format);
    const bool ok = formatMessage(message, format, args);
    va_end(args);
    if (!ok) return;

    const LevelText text = levelText(level);
    const char* fileName = file != nullptr ? file : "";
    // Same bytes as "%s/%s%-5s\x1b[0m | %s, line %d | %s\n".
    std::string name(text.name);
    if (name.size() < 5) name.append(5 - name.size(), ' ');
    std::string out;
    out.reserve(message.size() + 64);
    out.append("VideoProcess/").append(text.colour).append(name).append("\x1b[0m | ");
    out.append(fileName).append(", line ").append(std::to_string(line)).append(" | ");
    out.append(message).append("\n");

    IVideoProcessEngineObserver* const target = observer.load();
    bool delivered = false;
    if (target != nullptr && (forwardToObserver || force) && tForwardDepth == 0) {
        ++tForwardDepth;
        target->onLog(level >= kLogWarn ? kObserverLogError : kObserverLogInfo, out.c_str());
        --tForwardDepth;
        delivered = true;
    }
    // While logging is off a forced line goes to the host once: an observer
    // that took it shows it itself.
    if (!enabled && delivered) return;
    // Standard output may carry the host's own data (a picture stream).
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

void EngineLogger::resetObserver(IVideoProcessEngineObserver* expected) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (expected == nullptr) {
        observer = nullptr;
    } else {
        observer.compare_exchange_strong(expected, nullptr);
    }
}

}  // namespace qel::video
