/*
 * Test double that stores engine callbacks in vectors, one for each kind, which tests read
 * directly or through the log helpers. Order is kept within a vector but not between them. The
 * vectors have no lock, so read them only when no callback can be running.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vistrel/i_video_process_engine_observer.h"

namespace qel::video::test {

// Records every callback in arrival order.
class RecordingObserver : public IVideoProcessEngineObserver {
public:
    struct Log {
        int kind;
        std::string text;
    };
    struct EffectReport {
        int result;
        int publicId;
        int costMs;
    };
    struct DetectReport {
        int result;
        int detectType;
        // Shared ownership keeps the metadata readable after the callback has returned.
        std::shared_ptr<IMetaDataInfo> info;
    };

    void onInitialized(int code) override { initialized.push_back(code); }
    // A null text is stored as an empty string, since building a std::string from null is
    // undefined.
    void onLog(int kind, const char* text) override { logs.push_back({kind, text != nullptr ? text : ""}); }
    void onDetectResult(int result, int detectType, const std::shared_ptr<IMetaDataInfo>& info, int) override {
        detects.push_back({result, detectType, info});
    }
    void onEffectProcessed(int result, int publicId, int costMs) override {
        effects.push_back({result, publicId, costMs});
    }
    void onFrameProcessed(int result) override { frames.push_back(result); }

    // Counts exact matches of both kind and text; use hasLogContaining for a fragment of any kind.
    int countLogs(int kind, const std::string& text) const {
        int n = 0;
        for (const Log& l : logs) n += l.kind == kind && l.text == text;
        return n;
    }
    bool hasLogContaining(const std::string& part) const {
        for (const Log& l : logs)
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }
    void clear() {
        initialized.clear();
        logs.clear();
        effects.clear();
        detects.clear();
        frames.clear();
    }

    std::vector<int> initialized;
    std::vector<Log> logs;
    std::vector<EffectReport> effects;
    std::vector<DetectReport> detects;
    std::vector<int> frames;
};

}  // namespace qel::video::test
