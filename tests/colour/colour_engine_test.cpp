#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../engine/engine_test_support.h"
#include "engine/effect_ids.h"
#include "facade/video_process_engine_impl.h"
#include "vistrel/ve_status.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/effect/effect_base.h"
#include "processing/native_render_engine.h"

namespace qel::video {
namespace {

constexpr int kW = 64, kH = 32;

std::vector<uint8_t> flatI420(uint8_t luma) {
    std::vector<uint8_t> frame(kW * kH * 3 / 2, 128);
    std::memset(frame.data(), luma, kW * kH);
    return frame;
}

double meanLuma(const std::vector<uint8_t>& frame) {
    double sum = 0;
    for (int i = 0; i < kW * kH; ++i) sum += frame[i];
    return sum / (kW * kH);
}

class LowlightThroughEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<VideoProcessEngineImpl>();
        ASSERT_EQ(engine_->initialize(nullptr), kVeOk) << "no GL context (run under xvfb-run -a)";
        engine_->setLowlightClock([this] { return now_; });
        ASSERT_EQ(engine_->setVideoEffects({kPublicLowlight}), kVeOk);
        ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"enable": 1, "mode": 0})"), kVeOk);
    }

    // One frame of flat luma; returns the result and the luma mean it comes back with.
    std::pair<int, double> process(uint8_t luma, int64_t stepMs) {
        std::vector<uint8_t> frame = flatI420(luma);
        return process(frame, stepMs);
    }
    std::pair<int, double> process(std::vector<uint8_t>& frame, int64_t stepMs) {
        now_ += stepMs;
        VideoFrameDesc desc = test::rawDesc(frame.data(), static_cast<int64_t>(frame.size()), kW, kH);
        const int r = engine_->processYUVFrame(&desc);
        return {r, meanLuma(frame)};
    }

    // Dark frames until the switch turns on, which must be the 15th after a
    // lit frame.
    void switchOn() {
        process(180, 33);
        ASSERT_FALSE(engine_->lowlightAdaptive());
        for (int i = 1; i <= 15; ++i) {
            const auto [r, mean] = process(30, 33);
            if (i < 15) {
                ASSERT_EQ(r, kVeOk) << "frame " << i;
                ASSERT_EQ(mean, 30) << "frame " << i << " passes unchanged";
            } else {
                ASSERT_EQ(r, kVeOk);
                ASSERT_GT(mean, 40) << "the 15th dark frame is brightened";
            }
        }
        ASSERT_TRUE(engine_->lowlightAdaptive());
    }

    int64_t now_ = 1000000;
    std::unique_ptr<VideoProcessEngineImpl> engine_;
};

// Bright frames switch it off only once there were 50 of them and 10 s
// passed since the last dark one, whichever comes last.
TEST_F(LowlightThroughEngineTest, SwitchesFromBrightnessStatistics) {
    struct Case {
        const char* name;
        int64_t stepMs;  // between bright frames
        int frames;      // bright frames that keep it on
        int64_t jumpMs;  // before the frame that switches it off
    } cases[] = {
        {"10 s pass first, then 50 frames", 1000, 50, 0},
        {"50 frames first, then 10 s", 33, 60, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switchOn();
        for (int i = 1; i <= c.frames; ++i) {
            const auto [r, mean] = process(180, c.stepMs);
            ASSERT_EQ(r, kVeOk) << "bright frame " << i;
            ASSERT_GT(mean, 185) << "bright frame " << i << " still brightened";
        }
        const auto [r, mean] = process(180, c.stepMs + c.jumpMs);
        EXPECT_FALSE(engine_->lowlightAdaptive());
        EXPECT_EQ(r, kVeOk);
        EXPECT_EQ(mean, 180) << "off: the frame comes back as it was";
    }
}

// A lit room (mean 120, with half its samples dark clothes and furniture at
// 40) comes back as it went in, frame after frame; a dark one is lifted from
// its first frame, so a still picture is processed too.
TEST_F(LowlightThroughEngineTest, LitRoomStaysAndDarkRoomIsLiftedFromTheFirstFrame) {
    std::vector<uint8_t> lit = flatI420(200);
    for (int y = 0; y < kH; ++y) std::memset(lit.data() + y * kW, 40, kW / 2);
    for (int i = 1; i <= 40; ++i) {
        std::vector<uint8_t> frame = lit;
        process(frame, 33);
        ASSERT_FALSE(engine_->lowlightAdaptive()) << "frame " << i;
        int worst = 0;
        for (size_t k = 0; k < lit.size(); ++k) worst = std::max(worst, std::abs(frame[k] - lit[k]));
        ASSERT_LE(worst, 3) << "frame " << i;
    }

    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"mode": 0})"), kVeOk);
    const auto [r, mean] = process(30, 33);
    EXPECT_EQ(r, kVeOk);
    EXPECT_GT(mean, 40) << "the first dark frame is brightened";
}

// Sharpening at level 0, or with every tap on the centre texel, changes
// nothing: the engine draws nothing and the frame comes back as it came (the
// passes and the conversion pair would round it through RGBA).
TEST(SharpenThroughEngine, SettingsThatChangeNothingDrawNothing) {
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"level 0", R"({"enable": 1, "sharpenLevel": 0})"},
        {"scale 0", R"({"enable": 1, "sharpenScale": 0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoProcessEngineImpl engine;
        ASSERT_EQ(engine.initialize(nullptr), kVeOk) << "no GL context (run under xvfb-run -a)";
        ASSERT_EQ(engine.setVideoEffects({kPublicSharpen}), kVeOk);
        ASSERT_EQ(engine.setParameter("sharpen_option", c.options), kVeOk);
        std::vector<uint8_t> frame = test::gradientI420(kW, kH, 0, 1);
        const std::vector<uint8_t> before = frame;
        VideoFrameDesc desc = test::rawDesc(frame.data(), static_cast<int64_t>(frame.size()), kW, kH, 1, 0, 1);
        EXPECT_EQ(engine.processYUVFrame(&desc), kVeOk);
        EXPECT_EQ(frame, before);
        EXPECT_EQ(engine.renderEngine()->finalFBO(), nullptr) << "no framebuffer fetched";
    }
}

}  // namespace
}  // namespace qel::video
