/*
 * Runs the low-light effect on small pictures and checks when it draws, which status it returns
 * otherwise, and which colours come out. Parameters go to the host first and reach the effect
 * through UpdateParams, while the brightness arrives as statistics attached to each frame. The
 * effect keeps the last log-mean it used, so the order of draws matters within a test. Colours are
 * compared with a separately computed curve for flat areas.
 */
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "colour_oracles.h"
#include "detect/meta_data_frame_stats.h"
#include "effect_harness.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/effect/effect_lowlight_enhance.h"
#include "log_capture.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

using test::Pixel;
using test::Rgb;

constexpr int kW = 64, kH = 16;

// An empty optional yields a frame with no attachment at all, which is different from statistics
// that hold a zero.
std::shared_ptr<I420VideoFrame> frameWithLogMean(std::optional<float> logMean) {
    auto frame = test::newFrame();
    if (logMean) {
        auto stats = std::make_shared<MetaDataFrameStats>();
        stats->logMean = *logMean;
        frame->SetAttachment(kMetaFrameStats, stats);
    }
    return frame;
}

class LowlightEffectTest : public test::EffectTest<EffectLowlightEnhance> {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on after a failed setup.
        if (HasFatalFailure()) return;
        set(keys::lowlight::kGroup, keys::lowlight::kEnable, true);
        effect_->UpdateParams();
        ASSERT_TRUE(effect_->enabled);
    }
    void setOptions(int mode, bool adaptive) {
        set(keys::lowlight::kGroup, keys::lowlight::kMode, mode);
        set(keys::lowlight::kGroup, keys::lowlight::kAdaptive, adaptive);
        // set only changes the host's values. The effect picks them up here, so a draw without
        // this call would still use the previous options.
        effect_->UpdateParams();
    }
};

// Frames in order through one effect: the log-mean of the last frame with
// statistics carries over to frames without.
TEST_F(LowlightEffectTest, WhenItDraws) {
    const std::vector<uint8_t> dark = test::solidRGBA(kW, kH, {40, 30, 30, 255});
    struct Case {
        const char* name;
        int mode;
        bool adaptive;
        std::optional<float> logMean;
        int status;
        // The row order is part of the test. The first row offers 0.3 but is skipped, and the
        // second still reports -1, so a skipped draw does not record its log-mean. The last row
        // has no statistics and draws with the 0.3 of the row before it.
        const char* log;
    } cases[] = {
        {"neither mode nor adaptive", 0, false, 0.3f, kEffectSkipped, "EffectLowlightEnhance::Draw ERR_SKIP"},
        {"no statistics seen yet", 1, false, std::nullopt, kVeBadArgument, "yLogMean = -1.000000"},
        {"too dark to help", 1, false, 0.0079f, kEffectSkipped, nullptr},
        {"darkest that draws", 1, false, 0.008f, kVeOk, nullptr},
        {"adaptive draws without mode", 0, true, 0.3f, kVeOk, nullptr},
        {"earlier statistics carry over", 0, true, std::nullopt, kVeOk, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOptions(c.mode, c.adaptive);
        // A new capture for each row keeps the count of one from including lines logged by earlier
        // rows.
        test::LogCapture log(true);
        const test::Drawn drawn = test::drawOnce(*effect_, dark, kW, kH, frameWithLogMean(c.logMean));
        EXPECT_EQ(drawn.status, c.status);
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u);
        }
        if (c.status == kVeOk) {
            // Index 1 is green, which is 30 in the input, so any brightening must lift it above
            // that.
            EXPECT_GT(test::pixelAt(drawn.rgba, kW, 1, 1)[1], 30) << "brightened";
        }
    }
    EXPECT_FLOAT_EQ(effect_->logMean(), 0.3f);

    setOptions(1, false);
    EXPECT_EQ(test::drawOnce(*effect_, dark, kW, kH, nullptr).status, kVeOk)
        << "a missing frame keeps the last log-mean";
    set(keys::lowlight::kGroup, keys::lowlight::kEnable, false);
    effect_->UpdateParams();
    EXPECT_EQ(test::drawOnce(*effect_, dark, kW, kH).status, kVeNotReady);
    // The effect is still disabled here, yet the result is the bad argument status: the arguments
    // are checked before the enabled flag.
    EXPECT_EQ(effect_->Draw(test::newFrame()), kVeBadArgument) << "no framebuffer or input";
}

// On flat areas the detail term adds nothing, so each patch follows the curve.
TEST_F(LowlightEffectTest, BrightensAlongTheCurve) {
    const std::vector<Pixel> colours = {{0, 0, 0, 255},    {20, 15, 10, 255},  {40, 60, 30, 255},    {90, 70, 110, 255},
                                        {25, 25, 25, 255}, {120, 20, 20, 255}, {240, 235, 230, 255}, {60, 60, 60, 255}};
    std::vector<uint8_t> input(static_cast<size_t>(kW) * kH * 4);
    // Eight colours over 64 columns give patches 8 wide, so column 17 belongs to colour 2. The
    // number of colours must divide kW, or the index colours[x / patch] would run past the end.
    const int patch = kW / static_cast<int>(colours.size());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            std::copy(colours[x / patch].begin(), colours[x / patch].end(), input.begin() + (y * kW + x) * 4);
    setOptions(1, false);
    for (const float logMean : {0.1f, 0.25f, 0.5f}) {
        SCOPED_TRACE(logMean);
        const test::Drawn drawn = test::drawOnce(*effect_, input, kW, kH, frameWithLogMean(logMean));
        ASSERT_EQ(drawn.status, kVeOk);
        for (size_t i = 0; i < colours.size(); ++i) {
            const Rgb in = {colours[i][0] / 255.0, colours[i][1] / 255.0, colours[i][2] / 255.0};
            const Rgb expected = test::lowlightFlat(in, logMean);
            // Sampling at the patch centre keeps the neighbouring colours away from the detail
            // term. Colour 3 is read at x = 3 * 8 + 4 = 28, y = 8.
            const Pixel out = test::pixelAt(drawn.rgba, kW, static_cast<int>(i) * patch + patch / 2, kH / 2);
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[ch], expected[ch] * 255, 2) << "colour " << i;
        }
    }

    // An output twice the input's size takes the filtered taps, one input
    // texel apart: flat patches still follow the curve.
    auto texture = test::makeTexture(input, kW, kH);
    auto large = FBOCache::getInstance()->fetchFBO(2 * kW, 2 * kH, false);
    effect_->SetInputTexture(texture);
    effect_->SetOutputFBO(large);
    ASSERT_EQ(effect_->Draw(frameWithLogMean(0.25f)), kVeOk);
    // The pixels are read while the framebuffer is still held. It is detached from the effect
    // before unlock, so the effect does not keep a target that was given back.
    const std::vector<uint8_t> drawn = test::readBack(*large);
    effect_->SetOutputFBO(nullptr);
    large->unlock();
    for (size_t i = 0; i < colours.size(); ++i) {
        const Rgb in = {colours[i][0] / 255.0, colours[i][1] / 255.0, colours[i][2] / 255.0};
        const Rgb expected = test::lowlightFlat(in, 0.25);
        // Both coordinates double with the output: colour 3 is now read at x = 56, and kH is the
        // middle row of a picture 32 high.
        const Pixel out = test::pixelAt(drawn, 2 * kW, 2 * (static_cast<int>(i) * patch + patch / 2), kH);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[ch], expected[ch] * 255, 2) << "large, colour " << i;
    }
}

}  // namespace
}  // namespace qel::video
