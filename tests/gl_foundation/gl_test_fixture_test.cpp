#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "gl_test_fixture.h"

namespace {

using qel::video::test::GLTest;
using qel::video::test::gradientRGBA;
using qel::video::test::imagesNear;
using qel::video::test::makeTexture;
using qel::video::test::pixelAt;
using qel::video::test::readTexture;

using FixtureTest = GLTest;

// An uploaded image reads back byte for byte, rows in the same order.
TEST_F(FixtureTest, UploadAndReadBackRoundTrip) {
    const int w = 7, h = 5;
    const std::vector<uint8_t> rgba = gradientRGBA(w, h);
    auto texture = makeTexture(rgba, w, h);
    EXPECT_EQ(readTexture(texture->id, w, h), rgba);
}

TEST(ImagesNear, NamesTheWorstPixelAndSavesBothImages) {
    const int w = 4, h = 3;
    std::vector<uint8_t> expected = gradientRGBA(w, h);
    std::vector<uint8_t> actual = expected;
    actual[(1 * w + 2) * 4 + 1] += 3;  // (2, 1) green, off by 3
    actual[(2 * w + 0) * 4 + 0] += 1;

    EXPECT_TRUE(imagesNear(expected, actual, w, h, 3));
    const ::testing::AssertionResult result = imagesNear(expected, actual, w, h, 2);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("(2, 1) channel 1 is off by 3"), std::string::npos) << message;
    const std::string saved = "ImagesNear.NamesTheWorstPixelAndSavesBothImages.actual.png";
    EXPECT_NE(message.find(saved), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ZELKA_TEST_OUTPUT_DIR) / saved));

    EXPECT_FALSE(imagesNear(expected, std::vector<uint8_t>(5), w, h, 255));
    EXPECT_EQ(pixelAt(actual, w, 2, 1)[1], expected[(1 * w + 2) * 4 + 1] + 3);
}

}  // namespace
