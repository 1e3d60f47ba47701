#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_base.h"
#include "face/face_landmarks.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/effect/gpu_effect_base.h"
#include "vistrel/i420_video_frame.h"
#include "vistrel/parameter_keys.h"

// The kit of the tests that drive one GL effect as the render engine drives it:
// settings in an engine base of the test's own, frames, framebuffers from the
// cache and one draw read back.
namespace qel::video::test {

inline std::shared_ptr<I420VideoFrame> newFrame() {
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    return frame;
}

struct Drawn {
    int status;
    std::vector<uint8_t> rgba;  // what the output framebuffer holds afterwards
};

// Draws the effect once from an RGBA picture into a fresh framebuffer of the
// same size.
inline Drawn drawOnce(GPUEffectBase& effect, const std::vector<uint8_t>& rgba, int w, int h,
                      const std::shared_ptr<I420VideoFrame>& frame) {
    auto input = makeTexture(rgba, w, h);
    auto output = FBOCache::getInstance()->fetchFBO(w, h, false);
    effect.SetInputTexture(input);
    effect.SetOutputFBO(output);
    Drawn drawn{effect.Draw(frame), readBack(*output)};
    effect.SetInputTexture(nullptr);
    effect.SetOutputFBO(nullptr);
    output->unlock();
    return drawn;
}

inline Drawn drawOnce(GPUEffectBase& effect, const std::vector<uint8_t>& rgba, int w, int h) {
    return drawOnce(effect, rgba, w, h, newFrame());
}

// A GL test whose framebuffers come from the cache and go back to it when the
// test ends.
class FramebufferTest : public GLTest {
protected:
    void TearDown() override {
        for (auto& fbo : fbos_) fbo->unlock();
        fbos_.clear();
        GLTest::TearDown();
    }

    std::shared_ptr<FBOBase> fbo(int w, int h) {
        fbos_.push_back(FBOCache::getInstance()->fetchFBO(w, h, false));
        return fbos_.back();
    }

private:
    std::vector<std::shared_ptr<FBOBase>> fbos_;
};

// One effect of type E made while the context is current, reading its settings
// from engine_, and released and destroyed before the context goes.
template <typename E>
class EffectTest : public FramebufferTest {
protected:
    void SetUp() override {
        FramebufferTest::SetUp();
        if (HasFatalFailure()) return;
        frame_ = newFrame();
        ASSERT_TRUE(frame_);
        effect_ = makeEffect();
    }
    void TearDown() override {
        if (effect_) effect_->Release();
        effect_.reset();
        FramebufferTest::TearDown();
    }

    // Another effect on the same settings; the test destroys it.
    std::unique_ptr<E> makeEffect() {
        auto effect = std::make_unique<E>();
        effect->engine = &engine_;
        return effect;
    }

    template <typename T>
    void set(const std::string& group, const std::string& key, T value) {
        engine_.SetParameter(group, key, VEValue(value));
        // As the landmark handler does: the update is read once, the frame carries it.
        if (group == keys::algorithm::kGroup)
            frame_->SetAttachment(kMetaFaceLandmarks, readStoredFaceLandmarks(engine_));
    }
    // A store of no values; the frame then carries no face either.
    void resetSettings() {
        engine_.settings = std::make_shared<VEConfigSetting>();
        frame_->SetAttachment(kMetaFaceLandmarks, readStoredFaceLandmarks(engine_));
    }

    IEngineBase engine_;
    std::shared_ptr<I420VideoFrame> frame_;
    std::unique_ptr<E> effect_;
};

}  // namespace qel::video::test
