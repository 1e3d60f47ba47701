/*
 * Puts the host's picture and Y4M readers and writers through real files, since they work on paths
 * and not on buffers. The input is either a file the writers have just made, so that a round trip
 * checks both sides, or a small one built by hand whose header claims something false or whose
 * data stops short. A refusal must come as a false return, and where the cause matters the error
 * text is searched for a phrase that tells one check from another. Rows of a table may share a
 * file name, so a row writes its file before reading it.
 */
#include "media_io.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace qel::host {
namespace {

// The directory is made on every call; create_directories accepts one that is already there, so no
// test depends on another having run first.
std::string outputPath(const std::string& name) {
    std::filesystem::create_directories(ZELKA_TEST_OUTPUT_DIR);
    return std::string(ZELKA_TEST_OUTPUT_DIR) + "/" + name;
}

// Binary mode keeps each newline one byte, which the byte counts of the frames rely on. The
// temporary stream is destroyed at the end of the statement, so the file is closed before a reader
// opens it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Y4m, FramesOfEightAndTenBitsRoundTrip) {
    for (int depth : {8, 10}) {
        const int bytes = depth > 8 ? 2 : 1;
        YuvPicture frame;
        frame.width = 6, frame.height = 4, frame.bytesPerSample = bytes, frame.bitDepth = depth;
        frame.bytes.resize(pictureBytes(6, 4, bytes));
        // The ramp wraps at 256 (byte 37 is 259, stored as 3) and does not keep two-byte samples
        // below 1024, so the 10-bit pass holds only if writer and reader carry the bytes through
        // unchanged.
        for (size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = uint8_t(i * 7);
        const std::string path = outputPath("round_trip_" + std::to_string(depth) + ".y4m");
        Y4mWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, 6, 4, depth, "25:1", &error)) << error;
        ASSERT_TRUE(writer.writeFrame(frame));
        ASSERT_TRUE(writer.writeFrame(frame));
        // Assigning an empty writer gives up the one that holds the file, so that the frames are
        // finished on disk before the reader opens the same path.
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
    // The negative and the huge width come without a C tag. A header without one opens in the
    // damaged-file test below when its size is good, so the size is what gets these two refused.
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
    // A 4 x 2 picture in 4:2:0 takes 8 luma and 2 + 2 chroma bytes, 12 in all. The first frame is
    // whole; the second has 5 of its 12 bytes, and readFrame must return false for it as it does
    // at a plain end.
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
    // This is the mean over all channel values, not a limit per pixel: chroma is stored at a
    // quarter of the resolution, so single pixels at sharp colour edges may be further off.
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
    ASSERT_TRUE(writePicture(path, png, &error)) << error;
    BgrImage jpeg;
    ASSERT_TRUE(readPicture(path, &jpeg, &error)) << error;
    // Both sizes must match before the loop, which walks jpeg.pixels by the length of png.pixels.
    ASSERT_EQ(jpeg.width, png.width);
    ASSERT_EQ(jpeg.height, png.height);
    double diff = 0;
    for (size_t i = 0; i < png.pixels.size(); ++i) diff += std::abs(int(png.pixels[i]) - int(jpeg.pixels[i]));
    EXPECT_LT(diff / png.pixels.size(), 4.0) << "channels in B, G, R order like the PNG reader's";
}

// PNG stores integers most significant byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
std::string bigEndian(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The length field counts the body alone, while the CRC runs over kind and body but not the
// length. The CRC has to be right, or a reader could refuse the chunk for that and the size check
// would go untested.
std::string pngChunk(const std::string& kind, const std::string& body) {
    const std::string crcOver = kind + body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(crcOver.data()), uInt(crcOver.size())));
    return bigEndian(uint32_t(body.size())) + crcOver + bigEndian(crc);
}

// A valid PNG signature and header claiming w x h 8-bit RGB, with one small IDAT.
std::string pngClaiming(uint32_t w, uint32_t h) {
    std::string ihdr = bigEndian(w) + bigEndian(h) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", "");
}

// A JPEG of 16 x 16 grey pixels whose frame header is then made to claim w x h.
std::string jpegClaiming(uint16_t w, uint16_t h, bool progressive) {
    BgrImage grey;
    grey.width = grey.height = 16;
    grey.pixels.assign(16 * 16 * 3, 128);
    const std::string path = outputPath("claim_source.jpg");
    std::string error;
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function
    // returns a string.
    EXPECT_TRUE(writeJpeg(path, grey, 90, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the marker come two length bytes, one precision byte, two bytes of height and two of
    // width, so height starts at offset 5 and width at 7. A height of 65500 is 0xFFDC and is
    // stored as FF DC.
    const size_t sof = bytes.find("\xff\xc0");
    EXPECT_NE(sof, std::string::npos);
    if (progressive) bytes[sof + 1] = '\xc2';
    bytes[sof + 5] = char(h >> 8), bytes[sof + 6] = char(h);
    bytes[sof + 7] = char(w >> 8), bytes[sof + 8] = char(w);
    return bytes;
}

// Each reader refuses, before it allocates, what a header claims beyond the
// limits or beyond what the file's bytes can hold.
TEST(MediaLimits, ClaimedSizesBeyondTheLimitsOrTheFileAreRefused) {
    // At this size a 4:2:0 frame takes 16384 x 16384 x 3 / 2 = 402653184 bytes, and 6 bytes follow
    // the header.
    const std::string y4m16k = "YUV4MPEG2 W16384 H16384 C420jpeg\nFRAME\n";
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        // The phrase separates the two checks. A side of 16384 is still allowed, so the rows at
        // that size get past the side limit and must fail on the amount of data.
        const char* reason;
    } cases[] = {
        {"PNG 20000 x 20000", "claim.png", pngClaiming(20000, 20000), "at most 16384 per side"},
        {"PNG 65535 x 65535", "claim.png", pngClaiming(65535, 65535), "at most 16384 per side"},
        {"PNG 16384 x 16384 in 70 bytes", "claim.png", pngClaiming(16384, 16384), "bytes can hold"},
        {"JPEG 65500 x 65500", "claim.jpg", jpegClaiming(65500, 65500, false), "at most 16384 per side"},
        {"JPEG 16384 x 16384 in a few hundred bytes", "claim.jpg", jpegClaiming(16384, 16384, false), "bytes can hold"},
        {"progressive JPEG 12000 x 12000", "claim.jpg", jpegClaiming(12000, 12000, true), "bytes can hold"},
        {"Y4M 16384 x 16384 in 40 bytes", "claim.y4m", y4m16k, "bytes after its header"},
        {"Y4M 16384 x 16385", "claim.y4m", "YUV4MPEG2 W16384 H16385\n", "at most 16384 per side"},
        {"Y4M 16384 x 16384 x 2 pixels", "claim.y4m", "YUV4MPEG2 W16384 H16384 C420p10\n", "bytes after its header"},
    };
    for (const Case& c : cases) {
        const std::string path = outputPath(c.file);
        writeText(path, c.bytes);
        std::string error;
        if (std::string(c.file).ends_with(".y4m")) {
            Y4mReader reader;
            EXPECT_FALSE(reader.open(path, &error)) << c.name;
        } else {
            BgrImage image;
            EXPECT_FALSE(readPicture(path, &image, &error)) << c.name;
            EXPECT_TRUE(image.pixels.empty()) << c.name;
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(mediaSizeError(16384, 16384), "");
    EXPECT_NE(mediaSizeError(16384, 16385), "");
    // Integer division rounds down, so one row more than the quotient exceeds the pixel limit at
    // the greatest width, whatever the two constants are.
    EXPECT_NE(mediaSizeError(kMaxMediaSide, kMaxMediaPixels / kMaxMediaSide + 1), "");
}

TEST(Pictures, ATruncatedJpegIsRefusedNotFilledWithGrey) {
    BgrImage png;
    std::string error;
    ASSERT_TRUE(readPicture(std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut.png", &png, &error)) << error;
    const std::string path = outputPath("truncated.jpg");
    ASSERT_TRUE(writeJpeg(path, png, 90, &error)) << error;
    // The first half still carries the header with the full size, so the refusal has to come from
    // picture data that runs out.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    BgrImage half;
    EXPECT_FALSE(readPicture(path, &half, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Pictures, OutputNamesChooseTheFormat) {
    BgrImage png;
    std::string error;
    ASSERT_TRUE(readPicture(std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut.png", &png, &error)) << error;
    for (const char* name : {"out.png", "out.jpg", "out.JPEG"}) {
        ASSERT_TRUE(writePicture(outputPath(name), png, &error)) << name << error;
        std::ifstream in(outputPath(name), std::ios::binary);
        char magic[2] = {};
        in.read(magic, 2);
        const bool isPng = magic[0] == '\x89' && magic[1] == 'P';
        EXPECT_EQ(isPng, std::string(name) == "out.png") << name;
    }
    EXPECT_FALSE(writePicture(outputPath("out.bmp"), png, &error));
    EXPECT_NE(error.find(".png, .jpg or .jpeg"), std::string::npos);
}

// Damaged videos say what is wrong instead of ending early without a word.
TEST(Y4m, DamagedFilesNameTheirFault) {
    const std::string frame(24, 'a');  // 4 x 4, 4:2:0
    struct Case {
        const char* name;
        std::string bytes;
        // Header faults must show in open; faults in the frames show later, when readFrame returns
        // false and reader.error() holds the text. The row without a FRAME line carries 40 bytes,
        // more than the 24 of a frame, so that it is not turned away at open for too little data.
        bool opens;
        const char* reason;
    } cases[] = {
        {"header over 511 bytes", "YUV4MPEG2 W4 H4 X" + std::string(600, 'x') + "\n" + "FRAME\n" + frame, false,
         "longer than 511 bytes"},
        {"header without newline", "YUV4MPEG2 W4 H4", false, "no end"},
        {"no FRAME line", "YUV4MPEG2 W4 H4\n" + std::string(40, 'z'), true, "no FRAME line"},
        {"FRAME line over 127 bytes", "YUV4MPEG2 W4 H4\nFRAME X" + std::string(200, 'x') + "\n" + frame, true,
         "longer than 127 bytes"},
        {"short frame", "YUV4MPEG2 W4 H4\nFRAME\n" + frame + "FRAME\n" + frame.substr(0, 5), true, "is short"},
    };
    for (const Case& c : cases) {
        const std::string path = outputPath("damaged.y4m");
        writeText(path, c.bytes);
        Y4mReader reader;
        std::string error;
        ASSERT_EQ(reader.open(path, &error), c.opens) << c.name << ": " << error;
        if (c.opens) {
            YuvPicture picture;
            // readFrame returns false for a fault as well as for the end, so only error() can tell
            // the two apart.
            while (reader.readFrame(&picture)) {
            }
            error = reader.error();
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    // A clean end says nothing.
    const std::string path = outputPath("clean.y4m");
    writeText(path, "YUV4MPEG2 W4 H4\nFRAME\n" + frame);
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path, &error)) << error;
    YuvPicture picture;
    EXPECT_TRUE(reader.readFrame(&picture));
    EXPECT_FALSE(reader.readFrame(&picture));
    EXPECT_EQ(reader.error(), "");
}

}  // namespace
}  // namespace qel::host
