// FaceDetector as a whole: refusals, the letterbox canvas it feeds the network,
// and a full detection against the decode of the stored PyTorch rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "face_decoder.h"
#include "face_detector.h"
#include "letterbox.h"
#include "model_test_support.h"

namespace {

using namespace qel::face;

TEST(FaceDetector, RefusesBeforeInitAndBadImagesAndAlwaysEmptiesTheList) {
    std::vector<uint8_t> bgr(64 * 48 * 3, 128);
    DetectorImage image;
    image.format = kImageFormatBgr24;
    image.data[0] = bgr.data();
    image.width[0] = 64;
    image.height[0] = 48;
    image.stride[0] = 64 * 3;
    std::vector<FaceRecord> faces(2);

    FaceDetector detector;
    EXPECT_FALSE(detector.detect(&image, &faces)) << "before init";
    EXPECT_TRUE(faces.empty());
    ASSERT_TRUE(detector.init(kDefaultFaceScoreThreshold));
    ASSERT_TRUE(detector.init(0.1f)) << "a second init";

    faces.resize(3);
    DetectorImage bad = image;
    bad.format = 2;
    EXPECT_FALSE(detector.detect(&bad, &faces));
    EXPECT_TRUE(faces.empty());
    faces.resize(1);
    EXPECT_FALSE(detector.detect(nullptr, &faces));
    EXPECT_TRUE(faces.empty());
    EXPECT_FALSE(detector.detect(&image, nullptr));

    // A flat grey frame holds no face.
    faces.resize(1);
    EXPECT_TRUE(detector.detect(&image, &faces));
    EXPECT_TRUE(faces.empty());
}

// Solid-colour I420 frames: the picture area of the canvas holds the colour,
// the bars stay black, for block and row-by-row copies and odd scaled heights.
TEST(Letterbox, CanvasHoldsThePictureBetweenBlackBars) {
    struct Case {
        const char* name;
        int w, h;
    };
    const Case cases[] = {{"1280 x 720, block copy", 1280, 720},
                          {"720 x 1280, row by row", 720, 1280},
                          {"1366 x 768, odd scaled height", 1366, 768},
                          {"854 x 480, 255 wide", 854, 480}};
    // Y 81, U 90, V 240: a red; its B, G, R after the conversion.
    const uint8_t yv = 81, uv = 90, vv = 240;
    for (const Case& c : cases) {
        std::vector<uint8_t> y(size_t(c.w) * c.h, yv), u(size_t(c.w / 2) * (c.h / 2), uv), v(u.size(), vv);
        DetectorImage frame;
        frame.format = kLayoutI420;
        frame.data[0] = y.data();
        frame.data[1] = u.data();
        frame.data[2] = v.data();
        frame.width[0] = frame.stride[0] = c.w;
        frame.height[0] = c.h;
        for (int i = 1; i < 3; ++i) {
            frame.width[i] = frame.stride[i] = c.w / 2;
            frame.height[i] = c.h / 2;
        }
        std::vector<uint8_t> i420(256 * 256 * 3 / 2), scaled(256 * 256 * 3), canvas(256 * 256 * 3, 0x55);
        const Letterbox lb = computeLetterbox(c.w, c.h, 256, 256);
        ScaleScratch scratch;
        ASSERT_EQ(letterboxFrame(frame, lb, {i420.data(), scaled.data(), canvas.data(), 256, 256}, &scratch), 0)
            << c.name;
        // The colour of the picture's first pixel, wherever it is.
        const uint8_t* first = &canvas[(size_t(lb.padY) * 256 + lb.padX) * 3];
        ASSERT_GT(first[2], 200) << c.name;  // red channel
        for (int py = 0; py < 256; ++py) {
            for (int px = 0; px < 256; ++px) {
                const bool inside = px >= lb.padX && px < lb.padX + lb.newW && py >= lb.padY && py < lb.padY + lb.newH;
                const uint8_t* p = &canvas[(size_t(py) * 256 + px) * 3];
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_EQ(p[ch], inside ? first[ch] : 0) << c.name << " at " << px << ", " << py;
                }
            }
        }
    }
}

// A 256 x 256 packed frame reaches the network unscaled: detection equals the
// decode and suppression of the stored PyTorch rows of the same picture.
TEST(FaceDetector, FindsTheFacesThePyTorchRowsDecodeTo) {
    FaceDetector detector;
    ASSERT_TRUE(detector.init(kDefaultFaceScoreThreshold));
    int total = 0;
    for (int c = 0; c < face_test::referenceCaseCount(); ++c) {
        const std::vector<uint8_t> picture = face_test::readBytes(face_test::referencePath(c, "detector_input", "u8"));
        const std::vector<float> rows = face_test::readFloats(face_test::referencePath(c, "detector_output", "f32"));
        ASSERT_EQ(picture.size(), 256u * 256 * 3);
        FaceDecoder decoder(kDefaultFaceScoreThreshold, makeFaceAnchors(256, 256));
        ASSERT_TRUE(decoder.decode(computeLetterbox(256, 256, 256, 256), 1344, rows.data()));
        std::vector<FaceRecord> expected;
        decoder.suppress(&expected);

        DetectorImage image;
        image.format = kImageFormatBgr24;
        image.data[0] = picture.data();
        image.width[0] = image.height[0] = 256;
        image.stride[0] = 256 * 3;
        std::vector<FaceRecord> faces;
        ASSERT_TRUE(detector.detect(&image, &faces));
        ASSERT_EQ(faces.size(), expected.size()) << "case " << c;
        for (size_t i = 0; i < faces.size(); ++i) {
            EXPECT_NEAR(faces[i].score, expected[i].score, 1e-3f) << "case " << c;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(faces[i].box[k], expected[i].box[k], 0.05f) << "case " << c;
            ASSERT_EQ(faces[i].points.size(), 10u);
            for (int k = 0; k < 10; ++k) EXPECT_NEAR(faces[i].points[k], expected[i].points[k], 0.05f) << "case " << c;
        }
        total += int(faces.size());
    }
    EXPECT_GT(total, 0);
}

// The stored rows decoded with each case's letterbox land where the PyTorch
// decode put them in frame pixels. The wide and tall photos carry bars on
// the two axes, so a pad applied on the wrong axis, twice or not at all
// moves every box of those cases; the crowd photo checks suppression.
TEST(FaceDecoder, MapsTheReferenceRowsIntoTheirFrames) {
    const rapidjson::Document& index = face_test::referenceIndex();
    ASSERT_GT(face_test::referenceCaseCount(), 0) << "reference index missing";
    bool padX = false, padY = false;
    size_t most = 0;
    const std::vector<FaceAnchor> anchors = makeFaceAnchors(256, 256);
    int c = 0;
    for (const auto& entry : index["cases"].GetArray()) {
        const std::string label = "case " + std::to_string(c);
        const auto& size = entry["frame_size"];
        const auto& box = entry["letterbox"];
        const Letterbox lb = computeLetterbox(size[0].GetInt(), size[1].GetInt(), 256, 256);
        EXPECT_FLOAT_EQ(lb.scale, box["scale"].GetFloat()) << label;
        EXPECT_EQ(lb.padX, box["padX"].GetInt()) << label;
        EXPECT_EQ(lb.padY, box["padY"].GetInt()) << label;
        padX = padX || lb.padX > 0;
        padY = padY || lb.padY > 0;

        const std::vector<float> rows = face_test::readFloats(face_test::referencePath(c, "detector_output", "f32"));
        ASSERT_EQ(rows.size(), 1344u * 16) << label;
        FaceDecoder decoder(kDefaultFaceScoreThreshold, anchors);
        ASSERT_TRUE(decoder.decode(lb, 1344, rows.data())) << label;
        std::vector<FaceRecord> faces;
        decoder.suppress(&faces);
        const auto& expected = entry["detections"].GetArray();
        ASSERT_EQ(faces.size(), expected.Size()) << label;
        most = std::max(most, faces.size());
        for (size_t i = 0; i < faces.size(); ++i) {
            const auto& e = expected[static_cast<rapidjson::SizeType>(i)];
            EXPECT_NEAR(faces[i].score, e["score"].GetFloat(), 1e-5f) << label;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(faces[i].box[k], e["box"][k].GetFloat(), 0.01f) << label;
            ASSERT_EQ(faces[i].points.size(), 10u) << label;
            for (int k = 0; k < 10; ++k) EXPECT_NEAR(faces[i].points[k], e["points"][k].GetFloat(), 0.01f) << label;
        }
        ++c;
    }
    EXPECT_TRUE(padX && padY) << "the cases need bars on both axes";
    EXPECT_GE(most, 5u) << "no crowd case";
}

}  // namespace
