/*
 * Records engine log text by installing itself as the observer of the shared EngineLogger and
 * copying each line it receives into a list that tests then search. One capture should live at a
 * time, since a later one takes over the observer slot.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/engine_logger.h"

namespace qel::video::test {

// Collects the engine's log lines while it lives; forced lines always arrive,
// the others only when verbose is set.
class LogCapture : public IVideoProcessEngineObserver {
public:
    explicit LogCapture(bool verbose) {
        auto* logger = EngineLogger::instance();
        logger->enabled = verbose;
        logger->forwardToObserver = verbose;
        logger->observer = this;
    }
    // Withdraws the observer pointer before the list is destroyed, and switches both flags off
    // whatever they were before.
    ~LogCapture() override {
        auto* logger = EngineLogger::instance();
        logger->resetObserver(this);
        logger->enabled = false;
        logger->forwardToObserver = false;
    }
    void onInitialized(int) override {}
    void onLog(int, const char* text) override { lines.emplace_back(text); }
    void onDetectResult(int, int, const std::shared_ptr<IMetaDataInfo>&, int) override {}
    void onEffectProcessed(int, int, int) override {}
    void onFrameProcessed(int) override {}

    bool contains(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts matching lines, so a line holding the text twice adds 1.
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    std::vector<std::string> lines;
};

}  // namespace qel::video::test
