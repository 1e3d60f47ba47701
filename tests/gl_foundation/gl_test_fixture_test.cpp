/*
 * Checks the helpers that the GL tests rely on. The first test sends an image through an upload
 * and a read-back and expects the same bytes. The second changes two bytes of a copy, compares it
 * with the original at different tolerances, and then decodes the PNG that the failed comparison
 * saved. That one runs without the GL fixture.
 */
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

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

    // The tolerance is inclusive: a difference of 3 passes at 3 and fails at 2.
    EXPECT_TRUE(imagesNear(expected, actual, w, h, 3));
    const ::testing::AssertionResult result = imagesNear(expected, actual, w, h, 2);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("(2, 1) channel 1 is off by 3"), std::string::npos) << message;
    const std::string saved = "ImagesNear.NamesTheWorstPixelAndSavesBothImages.actual.png";
    EXPECT_NE(message.find(saved), std::string::npos) << message;
    const std::string path = (std::filesystem::path(ZELKA_TEST_OUTPUT_DIR) / saved).string();

    // The file holds the image top-down: its first row is the last GL row.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << path;
    image.format = PNG_FORMAT_RGBA;
    // The buffer size follows from the format, so the format is set first: 4 * 3 RGBA pixels make
    // 48 bytes.
    std::vector<uint8_t> file(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, file.data(), 0, nullptr), 0);
    ASSERT_EQ(image.width, static_cast<png_uint_32>(w));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(h));
    for (int y = 0; y < h; ++y) EXPECT_EQ(pixelAt(file, w, 0, y), pixelAt(actual, w, 0, h - 1 - y)) << y;

    // Two bytes differ by at most 255, so what fails here is the wrong buffer size.
    EXPECT_FALSE(imagesNear(expected, std::vector<uint8_t>(5), w, h, 255));
    EXPECT_EQ(pixelAt(actual, w, 2, 1)[1], expected[(1 * w + 2) * 4 + 1] + 3);
}

}  // namespace
