#include "media_io.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <filesystem>
#include <fstream>

namespace qel::host {
namespace {

std::string outputPath(const std::string& name) {
    std::filesystem::create_directories(ZELKA_TEST_OUTPUT_DIR);
    return std::string(ZELKA_TEST_OUTPUT_DIR) + "/" + name;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Y4m, FramesOfEightAndTenBitsRoundTrip) {
    for (int depth : {8, 10}) {
        const int bytes = depth > 8 ? 2 : 1;
        YuvPicture frame;
        frame.width = 6, frame.height = 4, frame.bytesPerSample = bytes, frame.bitDepth = depth;
        frame.bytes.resize(pictureBytes(6, 4, bytes));
        for (size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = uint8_t(i * 7);
        const std::string path = outputPath("round_trip_" + std::to_string(depth) + ".y4m");
        Y4mWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, 6, 4, depth, "25:1", &error)) << error;
        ASSERT_TRUE(writer.writeFrame(frame));
        ASSERT_TRUE(writer.writeFrame(frame));
        writer = Y4mWriter();

        Y4mReader reader;
        ASSERT_TRUE(reader.open(path, &error)) << error;
        EXPECT_EQ(reader.bitDepth(), depth);
        EXPECT_EQ(reader.frameRate(), "25:1");
        YuvPicture read;
        int frames = 0;
        while (reader.readFrame(&read)) {
            EXPECT_EQ(read.bytes, frame.bytes) << depth;
            ++frames;
        }
        EXPECT_EQ(frames, 2) << depth;
    }
}

TEST(Y4m, HeadersOutsideFourTwoZeroOrWithoutASizeAreRefused) {
    struct Case {
        const char* name;
        const char* header;
    } cases[] = {
        {"4:2:2", "YUV4MPEG2 W8 H8 C422\n"},
        {"4:4:4 10-bit", "YUV4MPEG2 W8 H8 C444p10\n"},
        {"12-bit", "YUV4MPEG2 W8 H8 C420p12\n"},
        {"no height", "YUV4MPEG2 W8 C420\n"},
        {"negative width", "YUV4MPEG2 W-8 H8\n"},
        {"huge", "YUV4MPEG2 W100000 H8\n"},
        {"not Y4M", "P6 8 8 255\n"},
    };
    for (const Case& c : cases) {
        const std::string path = outputPath("bad.y4m");
        writeText(path, c.header);
        Y4mReader reader;
        std::string error;
        EXPECT_FALSE(reader.open(path, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(Y4m, AShortLastFrameEndsTheVideo) {
    const std::string path = outputPath("short.y4m");
    writeText(path, std::string("YUV4MPEG2 W4 H2 C420jpeg\nFRAME\n") + std::string(12, 'a') + "FRAME\n" +
                        std::string(5, 'b'));
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path, &error)) << error;
    YuvPicture frame;
    EXPECT_TRUE(reader.readFrame(&frame));
    EXPECT_FALSE(reader.readFrame(&frame));
}

TEST(Pictures, PngRoundTripsAndBrokenFilesAreRefused) {
    BgrImage png, again;
    std::string error;
    ASSERT_TRUE(readPicture(std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut.png", &png, &error)) << error;
    const std::string path = outputPath("photo.png");
    ASSERT_TRUE(writePng(path, png, &error)) << error;
    ASSERT_TRUE(readPicture(path, &again, &error)) << error;
    EXPECT_EQ(again.pixels, png.pixels);
    // Through I420 and back the photo stays within the conversion's rounding.
    const BgrImage round = i420ToBgr(bgrToI420(png));
    double diff = 0;
    for (size_t i = 0; i < png.pixels.size(); ++i) diff += std::abs(int(png.pixels[i]) - int(round.pixels[i]));
    EXPECT_LT(diff / png.pixels.size(), 6.0);
    EXPECT_FALSE(readPicture(outputPath("missing.jpg"), &again, &error));
    writeText(outputPath("broken.jpg"), "not a jpeg");
    EXPECT_FALSE(readPicture(outputPath("broken.jpg"), &again, &error));
    EXPECT_FALSE(error.empty());
}

// A JPEG of the photo written by the test, read back through the host's reader.
TEST(Pictures, JpegReadsAsThePhotoItWasMadeFrom) {
    BgrImage png;
    std::string error;
    ASSERT_TRUE(readPicture(std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut.png", &png, &error)) << error;
    const std::string path = outputPath("photo.JPG");
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &fclose);
        ASSERT_TRUE(file);
        jpeg_compress_struct info{};
        jpeg_error_mgr err{};
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file.get());
        info.image_width = png.width, info.image_height = png.height;
        info.input_components = 3, info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 95, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = png.pixels.data() + size_t(info.next_scanline) * png.width * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
    }
    BgrImage jpeg;
    ASSERT_TRUE(readPicture(path, &jpeg, &error)) << error;
    ASSERT_EQ(jpeg.width, png.width);
    ASSERT_EQ(jpeg.height, png.height);
    double diff = 0;
    for (size_t i = 0; i < png.pixels.size(); ++i) diff += std::abs(int(png.pixels[i]) - int(jpeg.pixels[i]));
    EXPECT_LT(diff / png.pixels.size(), 4.0) << "channels in B, G, R order like the PNG reader's";
}

}  // namespace
}  // namespace qel::host
