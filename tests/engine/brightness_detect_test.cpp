/*
 * Checks the luma statistics that the brightness detector computes from a sampled grid, and the
 * factory that creates detectors by type and name. The tests feed synthetic planes to Process and
 * read the record through GetResult, with expected values that can be worked out by hand. Process
 * needs the enabled flag set first. The record belongs to the detector and is refilled by each
 * accepted call, so a pointer fetched once shows later results too.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "detect/brightness_detect_impl.h"
#include "detect/detection_factory.h"
#include "detect/qel_face_detect_impl.h"
#include "vistrel/ve_status.h"

namespace qel::video {
namespace {

// The shift is the sampling step as a power of two, and count is the number of samples it leaves.
// At 640 x 480 a shift of 3 takes every eighth column and row: 80 * 60 = 4800.
struct SizeCase {
    const char* name;
    int width;
    int height;
    int shift;
    int count;
};

class BrightnessSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BrightnessSizeTest, ShiftAndCount) {
    const SizeCase& c = GetParam();
    // A single value below 100 puts all samples in one bin and makes the dark share exactly one.
    std::vector<uint8_t> luma(static_cast<size_t>(c.width) * c.height, 90);
    BrightnessDetectImpl detector;
    detector.enabled = true;
    ASSERT_EQ(detector.Process(1, c.width, c.height, luma.data(), static_cast<int>(luma.size()), c.width), 0);
    auto stats = std::static_pointer_cast<MetaDataFrameStats>(detector.GetResult());
    EXPECT_EQ(stats->xShift, c.shift);
    EXPECT_EQ(stats->yShift, c.shift);
    EXPECT_EQ(stats->count, c.count);
    EXPECT_EQ(stats->hist[90], static_cast<uint32_t>(c.count));
    EXPECT_EQ(stats->mean, 90u);
    EXPECT_FLOAT_EQ(stats->darkRatio, 1.0f);
}

// The last argument turns the row's name into the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BrightnessSizeTest,
    ::testing::Values(SizeCase{"w640x480", 640, 480, 3, 4800}, SizeCase{"w1280x720", 1280, 720, 3, 14400},
                      SizeCase{"w320x240", 320, 240, 1, 19200}, SizeCase{"w352x288", 352, 288, 2, 6336},
                      SizeCase{"w100x100", 100, 100, 0, 10000}, SizeCase{"w176x144", 176, 144, 1, 6336}),
    [](const auto& row) { return std::string(row.param.name); });

// The percentiles of a uniform picture are one below its value, since a percentile is the last bin
// whose cumulative count is still under its share. Black has no such bin, because bin 0 already
// holds everything, and 0, 120 and 255 are expected instead.
struct UniformCase {
    const char* name;
    uint8_t value;
    uint32_t mean;
    float darkRatio;
    float logMean;
    int p5, p50, p95;
};

class BrightnessUniformTest : public ::testing::TestWithParam<UniformCase> {};

TEST_P(BrightnessUniformTest, Record) {
    const UniformCase& c = GetParam();
    std::vector<uint8_t> luma(64 * 48, c.value);
    BrightnessDetectImpl detector;
    detector.enabled = true;
    ASSERT_EQ(detector.Process(1, 64, 48, luma.data(), static_cast<int>(luma.size()), 64), 0);
    auto stats = std::static_pointer_cast<MetaDataFrameStats>(detector.GetResult());
    EXPECT_EQ(stats->metaType, 1);
    EXPECT_EQ(stats->mean, c.mean);
    EXPECT_FLOAT_EQ(stats->darkRatio, c.darkRatio);
    EXPECT_FLOAT_EQ(stats->stdDev, 0.0f);
    // The log-mean goes through a table of whole thousandths, which shows in the result. For luma
    // 99 the logarithm -0.94357 is stored as -943, and exp(-0.943) gives 0.38946 where the
    // unrounded value is 0.38924.
    EXPECT_NEAR(stats->logMean, c.logMean, 1e-5);
    EXPECT_EQ(stats->p5, c.p5);
    EXPECT_EQ(stats->p50, c.p50);
    EXPECT_EQ(stats->p95, c.p95);
}

INSTANTIATE_TEST_SUITE_P(Frames, BrightnessUniformTest,
                         ::testing::Values(UniformCase{"black", 0, 0, 1.0f, 0.001f, 0, 120, 255},
                                           // The dark share counts luma 0 to 99.
                                           UniformCase{"luma99", 99, 99, 1.0f, 0.3894577f, 98, 98, 98},
                                           UniformCase{"luma100", 100, 100, 0.0f, 0.3933718f, 99, 99, 99},
                                           UniformCase{"white", 255, 255, 0.0f, 1.0009995f, 254, 254, 254}),
                         [](const auto& row) { return std::string(row.param.name); });

// Entries are 1000 * ln(i / 255 + 0.001) cut toward zero, and the 0.001 keeps entry 0 finite. The
// two entries fixed by hand differ from that formula, which would give -759 for 119 and 0 for 255,
// so regenerating the table would break them.
TEST(BrightnessDetect, LogTableEntries) {
    const auto& table = BrightnessDetectImpl::LogTable();
    EXPECT_EQ(table[0], -6907);
    EXPECT_EQ(table[1], -5314);
    EXPECT_EQ(table[128], -687);
    EXPECT_EQ(table[254], -2);
    EXPECT_EQ(table[119], -760);  // fixed by hand
    EXPECT_EQ(table[255], 1);     // fixed by hand
    EXPECT_EQ(table[118], static_cast<int>(1000.0 * std::log(118 / 255.0 + 0.001)));
}

TEST(BrightnessDetect, SplitFrameGivesPercentilesAndSpread) {
    // 40 columns of 0, 60 columns of 200: mean 120, dark ratio 0.4.
    std::vector<uint8_t> luma(100 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) luma[y * 100 + x] = x < 40 ? 0 : 200;
    BrightnessDetectImpl detector;
    detector.enabled = true;
    ASSERT_EQ(detector.Process(1, 100, 100, luma.data(), 10000, 100), 0);
    auto stats = std::static_pointer_cast<MetaDataFrameStats>(detector.GetResult());
    EXPECT_EQ(stats->mean, 120u);
    EXPECT_FLOAT_EQ(stats->darkRatio, 0.4f);
    // The dark samples lie 120 from the mean and the bright ones 80, which gives sqrt(5760 +
    // 3840), about 97.98.
    EXPECT_NEAR(stats->stdDev, std::sqrt(0.4 * 120 * 120 + 0.6 * 80 * 80), 1e-3);
    // Bin 0 already holds 4000 samples, more than the 500 that make up 5 percent, so no bin lies
    // below the share.
    EXPECT_EQ(stats->p5, 0);
    EXPECT_EQ(stats->p50, 199);  // last bin whose cumulative count is still below half
    EXPECT_EQ(stats->p95, 199);
}

// Widths and heights that are not a multiple of the step add a sampled column
// and row; the averages use the samples actually taken.
TEST(BrightnessDetect, OddSizesNeverExceedTheirRange) {
    const int w = 641, h = 481;  // shift 3: 81 x 61 samples
    std::vector<uint8_t> luma(static_cast<size_t>(w) * h, 255);
    BrightnessDetectImpl detector;
    detector.enabled = true;
    ASSERT_EQ(detector.Process(1, w, h, luma.data(), static_cast<int>(luma.size()), w), 0);
    auto stats = std::static_pointer_cast<MetaDataFrameStats>(detector.GetResult());
    EXPECT_EQ(stats->count, 81 * 61);
    // Dividing the sum of 4941 samples by 80 * 60 = 4800 would give a mean of 262, above the
    // largest luma.
    EXPECT_EQ(stats->mean, 255u);
    std::fill(luma.begin(), luma.end(), 0);
    ASSERT_EQ(detector.Process(1, w, h, luma.data(), static_cast<int>(luma.size()), w), 0);
    // stats was fetched before this second call, so the check also relies on the record being
    // updated in place.
    EXPECT_FLOAT_EQ(stats->darkRatio, 1.0f);
}

// Treating the rows as 20 bytes apart would bring padding into the samples, raising the mean and
// filling bin 255.
TEST(BrightnessDetect, ReadsRowsAtTheirStride) {
    // Picture 20 x 10 of value 50 in rows of 32 bytes whose padding is 255.
    std::vector<uint8_t> plane(32 * 10, 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) plane[y * 32 + x] = 50;
    BrightnessDetectImpl detector;
    detector.enabled = true;
    ASSERT_EQ(detector.Process(1, 20, 10, plane.data(), static_cast<int>(plane.size()), 32), 0);
    auto stats = std::static_pointer_cast<MetaDataFrameStats>(detector.GetResult());
    EXPECT_EQ(stats->mean, 50u);
    EXPECT_EQ(stats->hist[255], 0u);
}

TEST(BrightnessDetect, RefusesBadCallsAndKeepsRecord) {
    std::vector<uint8_t> luma(64 * 48, 30);
    BrightnessDetectImpl detector;
    EXPECT_EQ(detector.Process(1, 64, 48, luma.data(), 3072, 64), kVeNotReady);  // not enabled
    detector.enabled = true;
    ASSERT_EQ(detector.Process(1, 64, 48, luma.data(), 3072, 64), 0);
    struct BadCall {
        int format, width, height, size, stride;
        const uint8_t* data;
    };
    // Each row spoils one argument of the good call above: the format, the width, the height, a
    // size one byte short of 64 * 48, a stride whose rows do not fit in 3072 bytes, and the data
    // pointer.
    const BadCall bad[] = {
        {2, 64, 48, 3072, 64, luma.data()}, {1, 0, 48, 3072, 64, luma.data()},  {1, 64, 0, 3072, 64, luma.data()},
        {1, 64, 48, 3071, 64, luma.data()}, {1, 64, 48, 3072, 80, luma.data()}, {1, 64, 48, 3072, 64, nullptr},
    };
    for (const BadCall& b : bad) {
        EXPECT_EQ(detector.Process(b.format, b.width, b.height, b.data, b.size, b.stride), kVeBadArgument);
    }
    auto stats = std::static_pointer_cast<MetaDataFrameStats>(detector.GetResult());
    // The mean of the earlier good call is still there, so a refused call must return before it
    // touches the record.
    EXPECT_EQ(stats->mean, 30u);
}

// Type and name must both match, and the name is case sensitive. Any other pair gives a null
// pointer.
TEST(DetectionFactory, MakesByTypeAndExactName) {
    EXPECT_TRUE(std::dynamic_pointer_cast<BrightnessDetectImpl>(DetectionFactory::create(1, "frame_brightness")));
    EXPECT_TRUE(std::dynamic_pointer_cast<QelFaceDetectImpl>(DetectionFactory::create(3, "face_qel")));
    EXPECT_FALSE(DetectionFactory::create(1, "face_qel"));
    EXPECT_FALSE(DetectionFactory::create(0, "frame_brightness"));
    EXPECT_FALSE(DetectionFactory::create(3, "Face_qel"));

    QelFaceDetectImpl face;
    const uint8_t byte = 0;
    EXPECT_EQ(face.detectType, 3);
    // Unlike the brightness detector, this one accepts a frame without the test enabling it, and
    // it still has no result afterwards, so callers must expect a null from GetResult.
    EXPECT_EQ(face.Process(1, 1, 1, &byte, 1, 1), 0);
    EXPECT_EQ(face.Process(1, 1, 1, nullptr, 1, 1), kVeBadArgument);
    EXPECT_FALSE(face.GetResult());
}

}  // namespace
}  // namespace qel::video
