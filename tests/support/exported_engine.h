#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "frame_desc.h"
#include "vistrel/i_video_process_engine.h"

namespace qel::video::test {

// A test on the engine of the shared object the host loads (ZELKA_EXTENSION_PATH),
// loaded as the host loads it and initialised; no GL context is a failure.
class ExportedEngineTest : public ::testing::Test {
protected:
    using Factory = IVideoProcessEngine* (*)(bool);

    void SetUp() override { loadEngine(); }

    void TearDown() override {
        if (engine_ != nullptr) {
            engine_->release();
            delete engine_;
            engine_ = nullptr;
        }
        if (library_ != nullptr) dlclose(library_);
        library_ = nullptr;
    }

    // `observer`, when given, is set before initialize so that it sees it.
    void loadEngine(IVideoProcessEngineObserver* observer = nullptr) {
        // Kept mapped after dlclose, so that the leak check can name its frames.
        library_ = dlopen(ZELKA_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto create = reinterpret_cast<Factory>(dlsym(library_, "createVideoProcessEngine"));
        ASSERT_NE(create, nullptr) << dlerror();
        engine_ = create(false);
        ASSERT_NE(engine_, nullptr);
        if (observer != nullptr) engine_->setObserver(observer);
        ASSERT_EQ(engine_->initialize(nullptr), 0) << "no GL context (run under xvfb-run -a)";
    }

    // One packed I420 frame of w x h through processYUVFrame, converted in place.
    int processI420(std::vector<uint8_t>& frame, int w, int h) {
        const VideoFrameDesc desc =
            rawFrameDesc(frame, w, h, 1, {kColourCodeUnset, kColourCodeUnset, kColourCodeUnset, kColourCodeUnset});
        return engine_->processYUVFrame(&desc);
    }

    void* library_ = nullptr;
    IVideoProcessEngine* engine_ = nullptr;
};

}  // namespace qel::video::test
