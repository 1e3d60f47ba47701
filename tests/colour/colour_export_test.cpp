/*
 * Runs the four colour effects through the exported engine on one photo frame and judges them by
 * how many levels the I420 bytes move. SetUp loads the engine and converts the photo once into
 * input_; process() hands the engine a fresh copy each time, so the output of one pass is not the
 * input of the next. The test switches each effect on and off alone, then all four together, and
 * saves a picture of each result.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../engine/recording_observer.h"
#include "astronaut_photo.h"
#include "engine/effect_ids.h"
#include "exported_engine.h"
#include "vistrel/ve_status.h"
#include "test_pictures.h"

namespace {

using qel::video::test::astronautFrameRGBA;
using qel::video::test::rgbaToI420;

// The functional frame: the top 240 rows of the 320 x 320 photo, face included.
constexpr int kW = qel::video::test::kFrameWidth, kH = qel::video::test::kFrameHeight;

void savePicture(const std::vector<uint8_t>& yuv, const std::string& name) {
    qel::video::test::saveI420Picture(yuv, kW, kH, name);
}

// Luma and chroma bytes count alike. The loop runs over the size of a, so a must not be empty and
// b must be at least as long.
double meanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

int maxAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

class ColourExportTest : public qel::video::test::ExportedEngineTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(loadEngine(&observer_));
        input_ = rgbaToI420(astronautFrameRGBA(), kW, kH);
        ASSERT_EQ(input_.size(), static_cast<size_t>(kW * kH * 3 / 2));
    }

    // The face frame after one pass through the engine.
    std::vector<uint8_t> process(int* result = nullptr) {
        // The engine writes its result into the buffer it gets, so input_ stays intact for the
        // comparisons.
        std::vector<uint8_t> frame = input_;
        const int r = processI420(frame, kW, kH);
        if (result != nullptr) *result = r;
        // Any status from kVeOk upwards passes here; a caller that needs exactly kVeOk takes the
        // result and checks it.
        EXPECT_GE(r, qel::video::kVeOk);
        return frame;
    }

    qel::video::test::RecordingObserver observer_;
    std::vector<uint8_t> input_;
};

TEST_F(ColourExportTest, EachEffectChangesTheFaceAndOffGivesItBack) {
    ASSERT_EQ(engine_->setVideoEffects({qel::video::kPublicLowlight, qel::video::kPublicColorEnhance,
                                        qel::video::kPublicSharpen, qel::video::kPublicFilter}),
              qel::video::kVeOk);
    savePicture(input_, "input");
    process();
    EXPECT_EQ(observer_.countLogs(0, "inner effects: 103 203 202 204 302 901 "), 1)
        << "the chain in the caller's order between the conversion nodes";

    struct Case {
        const char* name;
        const char* group;
        const char* on;
        const char* off;
        double minChange;  // mean absolute change of the I420 bytes while on
    } cases[] = {
        {"lowlight", "lowlight_enhance_option", R"({"enable": 1, "mode": 1})", R"({"enable": 0})", 2.0},
        {"color_enhance", "color_enhance_option", R"({"enable": 1, "strength": 1.0})", R"({"enable": 0})", 0.5},
        {"sharpen", "sharpen_option", R"({"enable": 1})", R"({"enable": 0})", 0.2},
        {"filter", "filter_effect_option", R"({"enable": true, "strength": 1.0, "path": "built_in_whiten_filter"})",
         R"({"enable": false})", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(engine_->setParameter(c.group, c.on), qel::video::kVeOk);
        int result = -1;
        const std::vector<uint8_t> on = process(&result);
        EXPECT_EQ(result, qel::video::kVeOk);
        savePicture(on, c.name);
        EXPECT_GT(meanAbsDiff(on, input_), c.minChange);
        // Switched off before the next case, so that each effect is measured alone.
        ASSERT_EQ(engine_->setParameter(c.group, c.off), qel::video::kVeOk);
        // The 2 levels leave room for rounding in the conversion to RGB and back.
        EXPECT_LE(maxAbsDiff(process(), input_), 2) << "off gives the input back";
    }

    // The loop left every effect off, so all are turned on again with the same options.
    for (const Case& c : cases) ASSERT_EQ(engine_->setParameter(c.group, c.on), qel::video::kVeOk);
    int result = -1;
    savePicture(process(&result), "all_four");
    EXPECT_EQ(result, qel::video::kVeOk);
}

}  // namespace
