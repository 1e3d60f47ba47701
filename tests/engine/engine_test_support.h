#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "facade/video_process_engine_impl.h"
#include "foundation/engine_logger.h"
#include "recording_observer.h"

namespace qel::video::test {

inline VideoFrameDesc rawDesc(void* data, int64_t size, int w, int h, uint32_t format = 1,
                              uint32_t range = kColourCodeUnset, uint32_t matrix = kColourCodeUnset) {
    VideoFrameDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.kind = kFrameKindRaw;
    desc.raw.format = format;
    desc.raw.data = data;
    desc.raw.size = size;
    desc.raw.colour = {kColourCodeUnset, kColourCodeUnset, matrix, range};
    desc.width = w;
    desc.height = h;
    return desc;
}

inline VideoFrameDesc textureDesc(uint32_t id, int w, int h, uint32_t textureType = 1) {
    VideoFrameDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.kind = kFrameKindTexture;
    desc.texture.textureType = textureType;
    desc.texture.textureId = static_cast<int32_t>(id);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(desc.texture.textureMatrix, identity, sizeof(identity));
    desc.width = w;
    desc.height = h;
    return desc;
}

// An initialised engine with a recording observer; fails when there is no GL.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<VideoProcessEngineImpl>();
        engine_->setObserver(&observer_);
        ASSERT_EQ(engine_->initialize(nullptr), 0) << "no GL context (run under xvfb-run -a)";
    }
    void TearDown() override {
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
