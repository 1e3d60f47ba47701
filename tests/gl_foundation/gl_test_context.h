#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/engine_logger.h"
#include "gpu_implement/gl/base/gpu_image_context.h"

namespace gltest {

// GPUImageContext::acquire, retried a few times: the X server of the test
// machines refuses a connection now and then when one closes and the next
// opens at once. A failed attempt gives its reference back.
inline int acquireContext() {
    for (int attempt = 0;; ++attempt) {
        if (GPUImageContext::acquire() == 0) return 0;
        if (attempt == 4) return -1;
        GPUImageContext::release();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Holds a context reference and keeps it attached for the test's body. A test
// that cannot get a context fails.
class GLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int result = acquireContext();
        acquired_ = true;
        ASSERT_EQ(result, 0) << "no GL context (run under xvfb-run -a)";
        GPUImageContext::attach();
        attached_ = true;
    }
    void TearDown() override {
        if (attached_) GPUImageContext::detach();
        if (acquired_) GPUImageContext::release();
    }

private:
    bool acquired_ = false;
    bool attached_ = false;
};

// Collects the engine's log lines while it lives; forced lines always arrive,
// the others only when verbose is set.
class LogCapture : public qel::video::IVideoProcessEngineObserver {
public:
    explicit LogCapture(bool verbose) {
        auto* logger = qel::video::EngineLogger::instance();
        logger->enabled = verbose;
        logger->forwardToObserver = verbose;
        logger->observer = this;
    }
    ~LogCapture() override {
        auto* logger = qel::video::EngineLogger::instance();
        logger->resetObserver(this);
        logger->enabled = false;
        logger->forwardToObserver = false;
    }
    void onInitialized(int) override {}
    void onLog(int, const char* text) override { lines.emplace_back(text); }
    void onDetectResult(int, int, const std::shared_ptr<qel::video::IMetaDataInfo>&, int) override {}
    void onEffectProcessed(int, int, int) override {}
    void onFrameProcessed(int) override {}

    bool contains(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    std::vector<std::string> lines;
};

}  // namespace gltest
