/*
 * Gives each engine test its own engine, with the observer attached before initialize so that
 * callbacks from start-up are recorded too. TearDown also restores the logger, which is shared by
 * all tests in the process and would otherwise carry its settings over.
 */
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "facade/video_process_engine_impl.h"
#include "foundation/engine_logger.h"
#include "frame_desc.h"
#include "recording_observer.h"

namespace qel::video::test {

// An initialised engine with a recording observer; fails when there is no GL.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<VideoProcessEngineImpl>();
        engine_->setObserver(&observer_);
        ASSERT_EQ(engine_->initialize(nullptr), 0) << "no GL context (run under xvfb-run -a)";
    }
    void TearDown() override {
        // Goes first, while the observer it points to is still alive.
        engine_.reset();
        EngineLogger* logger = EngineLogger::instance();
        logger->enabled = false;
        logger->forwardToObserver = false;
        logger->resetObserver(&observer_);
    }

    RecordingObserver observer_;
    std::unique_ptr<VideoProcessEngineImpl> engine_;
};

}  // namespace qel::video::test
