/*
 * Feeds PNGs made by encodePng through the image loader and checks the pixels, sizes and log
 * messages that come out. The decode cases run from memory and from a file, since both routes have
 * to give the same RGBA rows. Several failure cases start from a good image and cut, damage or
 * forge its bytes at offsets fixed by the PNG layout, so that loading fails at a chosen stage.
 * Files live in a TempDir for the length of a test, and LogCapture shows which stage refused them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "gl_test_fixture.h"
#include "log_capture.h"
#include "png_fixture.h"
#include "gpu_implement/gl/resources/image_util.h"

namespace {

using gltest::encodePng;
using qel::video::test::LogCapture;
using gltest::makeSpec;
using gltest::PngSpec;
using gltest::TempDir;
using qel::video::ARGBFrame;
using qel::video::ImageUtil;

struct DecodeCase {
    const char* name;
    PngSpec spec;
    std::vector<uint8_t> rgba;  // expected, rows top-down
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Expected pixels are 8-bit RGBA whatever the source holds; where a PNG carries no transparency,
// alpha is 255.
std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    cases.push_back({"Rgb8",
                     makeSpec(2, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                     {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}});
    cases.push_back(
        {"Rgba8", makeSpec(1, 2, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8}), {1, 2, 3, 4, 5, 6, 7, 8}});
    cases.push_back({"Gray8",
                     makeSpec(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 100, 255}),
                     {0, 0, 0, 255, 100, 100, 100, 255, 255, 255, 255, 255}});
    // 16-bit grey: the high byte survives.
    cases.push_back({"Gray16",
                     makeSpec(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xab, 0xcd}),
                     {0x12, 0x12, 0x12, 255, 0xab, 0xab, 0xab, 255}});
    // 0x3f packs the samples 3 and 15; scaling from 4 to 8 bits multiplies by 17, giving 51 and
    // 255.
    cases.push_back({"Gray4", makeSpec(2, 1, PNG_COLOR_TYPE_GRAY, 4, {0x3f}), {51, 51, 51, 255, 255, 255, 255, 255}});
    // 0xa0 is 1010 0000 in binary; the first three bits are the pixels 1, 0, 1 and the rest is
    // padding.
    cases.push_back({"Gray1",
                     makeSpec(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xa0}),
                     {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}});
    cases.push_back({"GrayAlpha8", makeSpec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 9}), {77, 77, 77, 9}});
    // Samples are big-endian pairs, and the first byte of each is kept: 1, 3, 5, 7.
    cases.push_back({"Rgba16", makeSpec(1, 1, PNG_COLOR_TYPE_RGBA, 16, {1, 2, 3, 4, 5, 6, 7, 8}), {1, 3, 5, 7}});
    {
        DecodeCase c{"PaletteTrns", makeSpec(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}), {}};
        c.spec.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        c.spec.trns = {0, 128};  // the third entry has no alpha: opaque
        c.rgba = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255};
        cases.push_back(c);
    }
    {
        // 0x10 and 0x20 hold the indices 1, 0, 2 and a padding nibble, so the second palette entry
        // comes out first.
        DecodeCase c{"Palette4", makeSpec(3, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x10, 0x20}), {}};
        c.spec.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        c.rgba = {4, 5, 6, 255, 1, 2, 3, 255, 7, 8, 9, 255};
        cases.push_back(c);
    }
    {
        DecodeCase c{"RgbColourKey", makeSpec(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), {}};
        // The key matches the second pixel exactly, so that pixel gets alpha 0 and the first stays
        // opaque.
        c.spec.trnsColour = true;
        c.spec.key.red = 4;
        c.spec.key.green = 5;
        c.spec.key.blue = 6;
        c.rgba = {1, 2, 3, 255, 4, 5, 6, 0};
        cases.push_back(c);
    }
    return cases;
}

class PngDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PngDecodeTest, FromMemoryAndFromFile) {
    const DecodeCase& c = GetParam();
    const std::vector<uint8_t> bytes = encodePng(c.spec);
    ASSERT_FALSE(bytes.empty());
    const uint32_t size = static_cast<uint32_t>(bytes.size());

    const auto memory = ImageUtil::loadPngFromMemory(bytes.data(), size, true);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->width, c.spec.width);
    EXPECT_EQ(memory->height, c.spec.height);
    EXPECT_EQ(memory->size, c.spec.width * c.spec.height * 4);
    EXPECT_EQ(memory->data, c.rgba);

    TempDir dir;
    // The file loader has no argument for the row order and must give the same top-down rows as
    // the call with true above.
    const auto file = ImageUtil::loadPngFromFile(dir.write("image.png", bytes).c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->data, c.rgba);

    // Bottom-up storage reverses the rows.
    const auto flipped = ImageUtil::loadPngFromMemory(bytes.data(), size, false);
    ASSERT_TRUE(flipped);
    const size_t row = static_cast<size_t>(c.spec.width) * 4;
    for (int y = 0; y < c.spec.height; ++y) {
        // For two rows, stored row 0 must equal expected row 1, and stored row 1 expected row 0.
        const size_t from = static_cast<size_t>(c.spec.height - 1 - y) * row;
        EXPECT_EQ(std::vector<uint8_t>(flipped->data.begin() + y * row, flipped->data.begin() + (y + 1) * row),
                  std::vector<uint8_t>(c.rgba.begin() + from, c.rgba.begin() + from + row));
    }
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngDecodeTest, ::testing::ValuesIn(decodeCases()),
                         [](const auto& row) { return std::string(row.param.name); });

PngSpec greyImage(int width, int height) {
    return makeSpec(width, height, PNG_COLOR_TYPE_GRAY, 8,
                    std::vector<uint8_t>(static_cast<size_t>(width) * height, 7));
}

TEST(PngFailureTest, MemoryFailures) {
    LogCapture log(true);
    const std::vector<uint8_t> good = encodePng(greyImage(4, 4));
    // Short of the end chunk and part of the image data.
    const uint32_t cut = static_cast<uint32_t>(good.size() - 20);
    // The end chunk takes 12 of the 20 missing bytes; the other 8 are the image data chunk's
    // checksum and the last 4 bytes of its data.
    EXPECT_FALSE(ImageUtil::loadPngFromMemory(good.data(), cut, true));
    // The signature and the header chunk take 8 + 25 = 33 bytes, so 40 stops inside the next
    // chunk's length and type.
    const uint32_t header = 40;
    EXPECT_FALSE(ImageUtil::loadPngFromMemory(good.data(), header, true));
    const uint32_t none = 0;
    EXPECT_FALSE(ImageUtil::loadPngFromMemory(good.data(), none, true));
    EXPECT_FALSE(ImageUtil::loadPngFromMemory(nullptr, cut, true));
    const std::string text = "plain text, no image";
    const uint32_t textSize = static_cast<uint32_t>(text.size());
    EXPECT_FALSE(ImageUtil::loadPngFromMemory(text.data(), textSize, true));
}

struct LimitCase {
    const char* name;
    int width;
    int height;
    bool decodes;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class PngLimitTest : public ::testing::TestWithParam<LimitCase> {};

// The same 4096 cap from memory and from files.
TEST_P(PngLimitTest, DimensionCap) {
    const LimitCase c = GetParam();
    LogCapture log(true);
    const std::vector<uint8_t> bytes = encodePng(greyImage(c.width, c.height));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(static_cast<bool>(ImageUtil::loadPngFromMemory(bytes.data(), size, true)), c.decodes);
    TempDir dir;
    const std::string path = dir.write("big.png", bytes);
    EXPECT_EQ(static_cast<bool>(ImageUtil::loadPngFromFile(path.c_str())), c.decodes);
    if (!c.decodes) {
        EXPECT_TRUE(log.contains("width or height is invalid, width: " + std::to_string(c.width) +
                                 ", height: " + std::to_string(c.height) + "."));
        EXPECT_TRUE(log.contains("libpng thorw error: "));
        EXPECT_TRUE(log.contains("path = " + path + ", Error during init_io, libpng ver: "));
    }
}

// Width and height are capped separately: 4096 passes and 4097 fails although the other side is 1
// or 2.
INSTANTIATE_TEST_SUITE_P(Sizes, PngLimitTest,
                         ::testing::Values(LimitCase{"Wide4096", 4096, 1, true}, LimitCase{"Tall4096", 1, 4096, true},
                                           LimitCase{"Wide4097", 4097, 1, false},
                                           LimitCase{"Tall4097", 2, 4097, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PngFailureTest, FileFailuresAndTheirMessages) {
    LogCapture log(true);
    TempDir dir;
    EXPECT_FALSE(ImageUtil::loadPngFromFile(nullptr));
    EXPECT_TRUE(log.lines.empty());

    const std::string missing = dir.file("missing.png");
    EXPECT_FALSE(ImageUtil::loadPngFromFile(missing.c_str()));
    EXPECT_TRUE(log.contains("path = " + missing + ", fopen failed."));

    const std::string text = dir.write("notes.png", std::string("just some text, long enough"));
    EXPECT_FALSE(ImageUtil::loadPngFromFile(text.c_str()));
    EXPECT_TRUE(log.contains("path = " + text + ", is not recognized as a PNG file."));

    // A damaged header chunk fails while reading the header.
    std::vector<uint8_t> bytes = encodePng(greyImage(8, 8));
    std::vector<uint8_t> badHeader = bytes;
    // Offset 20 is the first height byte: 8 for the signature, 8 for chunk length and type, 4 for
    // the width. The chunk's checksum no longer fits.
    badHeader[20] ^= 0xff;
    const std::string header = dir.write("header.png", badHeader);
    EXPECT_FALSE(ImageUtil::loadPngFromFile(header.c_str()));
    EXPECT_TRUE(log.contains("path = " + header + ", Error during init_io, libpng ver: "));

    // Image data cut short fails while decoding the rows.
    bytes.resize(bytes.size() - 16);
    // The 16 bytes just removed are the 12-byte end chunk and the image data's 4-byte checksum;
    // the header stays intact, so the failure moves to the row stage.
    const std::string cut = dir.write("cut.png", bytes);
    EXPECT_FALSE(ImageUtil::loadPngFromFile(cut.c_str()));
    EXPECT_TRUE(log.contains("path = " + cut + ", Error during read_image, libpng ver: "));
}

// A header that claims far more pixels than the file holds: refused or cut
// short, never written past the frame.
TEST(PngFailureTest, ForgedHeaderSize) {
    LogCapture log(true);
    std::vector<uint8_t> bytes = encodePng(greyImage(4, 4));
    auto forge = [&](uint32_t width, uint32_t height) {
        std::vector<uint8_t> out = bytes;
        for (int i = 0; i < 4; ++i) {
            // PNG numbers are big-endian: 4000 is 0x0fa0 and becomes 00 00 0f a0. Width starts at
            // offset 16, height at 20.
            out[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
            out[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
        }
        // The checksum covers the 4 type bytes and 13 data bytes from offset 12 and is stored at
        // 29. Without a new one, the file would be refused as damaged before its size was looked
        // at.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + 12, 17));
        for (int i = 0; i < 4; ++i) out[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        return out;
    };
    TempDir dir;
    // The first two sizes are within the 4096 cap and fail for lack of image data; the other two
    // exceed it. 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic.
    for (const auto& [w, h] :
         std::vector<std::pair<uint32_t, uint32_t>>{{4000, 4000}, {4096, 4096}, {0x7fffffff, 2}, {65536, 65536}}) {
        const std::vector<uint8_t> forged = forge(w, h);
        const uint32_t size = static_cast<uint32_t>(forged.size());
        EXPECT_FALSE(ImageUtil::loadPngFromMemory(forged.data(), size, true)) << w << "x" << h;
        EXPECT_FALSE(ImageUtil::loadPngFromFile(dir.write("forged.png", forged).c_str())) << w << "x" << h;
    }
}

// Paths are UTF-8.
TEST(PngFailureTest, Utf8Path) {
    TempDir dir;
    // The escapes are the UTF-8 bytes of one two-byte and one three-byte character.
    const std::string path = dir.write("bild_\xc3\xa4\xe2\x82\xac.png", encodePng(greyImage(2, 2)));
    const auto image = ImageUtil::loadPngFromFile(path.c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
}

}  // namespace
