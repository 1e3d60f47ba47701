/*
 * Checks FaceLandmarkHolder from both ends: the JSON text it builds from stored faces, and the
 * faces it finds in a picture. The first tests put made-up records in with setFaces, so rounding,
 * point mapping and the covered flags can be checked with exact numbers and without detectors. The
 * PhotoFrame tests load a sample photo, turn it into I420, initialise the detectors and call
 * processFrame, which updates the same stored faces that faces() and buildResultJson read. A
 * setFaces call also stores the picture size that the mapping uses.
 */
#include "face_landmark_holder.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

#include "host_video_frame.h"
#include "json_document.h"
#include "media_io.h"

namespace qel::ext {
namespace {

using face::FaceRecord;

// A face whose 106 + 174 points all sit at (x, y), with one score for every point.
FaceRecord syntheticFace(float x, float y, float score = 0.9f) {
    FaceRecord f;
    // The fractions are there to be rounded: the box is expected as "10 21 110 131 " in the text.
    f.box = {10.4f, 20.5f, 110.0f, 130.6f};
    // Points are stored as x, y pairs, so 106 points take 212 floats and point i starts at index 2
    // * i.
    f.points.assign(2 * 106, 0.0f);
    for (int i = 0; i < 106; ++i) f.points[2 * i] = x, f.points[2 * i + 1] = y;
    f.extraPoints.assign(2 * 174, 0.0f);
    for (int i = 0; i < 174; ++i) f.extraPoints[2 * i] = x, f.extraPoints[2 * i + 1] = y;
    f.pointScores.assign(106, score);
    return f;
}

std::string landmarkText(const FaceLandmarkHolder& holder, int rotation = 0, const float* matrix = nullptr,
                         bool* ok = nullptr) {
    JsonDocument doc;
    // The document is printed even when building fails, so that a test can see what was written up
    // to that point.
    const bool r = holder.buildResultJson(&doc, rotation, matrix);
    if (ok) *ok = r;
    return doc.print(false);
}

std::string repeated(const std::string& pair, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += pair;
    return s;
}

TEST(FaceLandmarkHolder, TextHoldsTheFirstTwoFacesInTheEnginesNames) {
    FaceLandmarkHolder holder;
    holder.setFaces({syntheticFace(12.5f, -0.7f)}, 640, 480);
    // The 106 points and the 174 extra ones are joined into one list of 280 pairs. 12.5 becomes 13
    // and -0.7 becomes 0.
    EXPECT_EQ(landmarkText(holder),
              R"({"face0":")" + repeated("13 0 ", 280) +
                  R"(","box0":"10 21 110 131 ","face_covered0":false,"lip_covered0":false,"rotation":0})");

    holder.setFaces({syntheticFace(1, 1), syntheticFace(2, 2), syntheticFace(3, 3)}, 640, 480);
    // Parsed with a second JSON library, whose members keep the order of the text, so the order of
    // names can be checked as well.
    rapidjson::Document doc;
    doc.Parse(landmarkText(holder).c_str());
    ASSERT_TRUE(doc.IsObject());
    std::vector<std::string> names;
    for (auto& m : doc.GetObject()) names.emplace_back(m.name.GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"face0", "box0", "face_covered0", "lip_covered0", "face1", "box1",
                                               "face_covered1", "lip_covered1", "rotation"}));
    EXPECT_EQ(std::string(doc["face1"].GetString()).substr(0, 4), "2 2 ");  // the third face is left out

    holder.setFaces({}, 640, 480);
    bool ok = true;
    // Without faces not even the rotation is written, and the call reports failure.
    EXPECT_EQ(landmarkText(holder, 0, nullptr, &ok), "{}");
    EXPECT_FALSE(ok);
}

TEST(FaceLandmarkHolder, RoundingAddsAHalfAndTruncatesTowardZero) {
    FaceLandmarkHolder holder;
    struct Case {
        // Worked through: -3.7 + 0.5 = -3.2, cut to -3, and 0.49 + 0.5 = 0.99, cut to 0. Negative
        // values are therefore not rounded to the nearest integer.
        float value;
        const char* text;
    } cases[] = {{12.5f, "13 "}, {-0.7f, "0 "}, {-3.7f, "-3 "}, {0.49f, "0 "}, {99.5f, "100 "}};
    for (const Case& c : cases) {
        auto f = syntheticFace(c.value, 0);
        // Two floats are a single point, so the face text is just the value under test followed by
        // the y of 0.
        f.points.resize(2), f.extraPoints.clear();
        holder.setFaces({f}, 640, 480);
        EXPECT_NE(landmarkText(holder).find(std::string("\"face0\":\"") + c.text + "0 \""), std::string::npos)
            << c.value;
    }
    // A point without an int32 form cannot be written: the text stops before it.
    auto bad = syntheticFace(std::numeric_limits<float>::quiet_NaN(), 0);
    holder.setFaces({bad}, 640, 480);
    bool ok = true;
    // The very first point fails, so the face0 member is not written either.
    EXPECT_EQ(landmarkText(holder, 0, nullptr, &ok), "{}");
    EXPECT_FALSE(ok);
}

TEST(FaceLandmarkHolder, PointsMapByRotationAndMirror) {
    FaceLandmarkHolder holder;
    // Called without faces just to store the size of 640 x 480, which the mapping needs for its
    // far edges.
    holder.setFaces({}, 640, 480);
    // The matrices differ at two indexes: -1 at index 5 mirrors y, and -1 at index 1 as well
    // mirrors x too.
    float none[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float flipY[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float flipBoth[16] = {1, -1, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The expected points can be worked out by rotating first and then mirroring in the rotated
    // size. For (10, 20) at 90 degrees, x becomes 20 and y becomes 640 - 10 = 630; with both
    // mirrors in the 480 x 640 result this turns into 480 - 20 = 460 and 640 - 630 = 10.
    struct Case {
        int rotation;
        const float* matrix;
        float x, y;
    } cases[] = {
        {0, nullptr, 10, 20},    {0, none, 10, 20},        {0, flipY, 10, 460},      {0, flipBoth, 630, 460},
        {90, nullptr, 20, 630},  {90, flipBoth, 460, 10},  {180, nullptr, 630, 460}, {180, flipY, 630, 20},
        {270, nullptr, 460, 10}, {270, flipBoth, 20, 630},
    };
    for (const Case& c : cases) {
        float x = 10, y = 20;
        ASSERT_TRUE(holder.mapPointToFrame(&x, &y, c.rotation, c.matrix)) << c.rotation;
        EXPECT_EQ(x, c.x) << c.rotation << (c.matrix ? " with matrix" : "");
        EXPECT_EQ(y, c.y) << c.rotation << (c.matrix ? " with matrix" : "");
    }
    float x = 10, y = 20;
    // Another angle than the four quarter turns is refused, and x keeps its value.
    EXPECT_FALSE(holder.mapPointToFrame(&x, &y, 45, nullptr));
    EXPECT_EQ(x, 10.0f);
    holder.setFaces({syntheticFace(1, 1)}, 640, 480);
    bool ok = true;
    const std::string text = landmarkText(holder, 45, nullptr, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.find("rotation"), std::string::npos);
}

TEST(FaceLandmarkHolder, CoveredFlagsCountLowScoresAtTheirThresholds) {
    // A face counts as covered from 55 scores below 0.75, the lips from 7 scores below 0.8; a
    // score equal to the limit is not low.
    struct Case {
        const char* name;
        int lowFace, lowLip;
        float faceScore, lipScore;
        bool faceCovered, lipCovered;
    } cases[] = {
        {"55 low face scores", 55, 0, 0.74f, 0.0f, true, false},
        {"54 low face scores", 54, 0, 0.74f, 0.0f, false, false},
        {"exactly 0.75 does not count", 84, 0, 0.75f, 0.0f, false, false},
        {"7 low lip scores", 0, 7, 0.0f, 0.79f, false, true},
        {"6 low lip scores", 0, 6, 0.0f, 0.79f, false, false},
        {"exactly 0.8 does not count", 0, 20, 0.0f, 0.8f, false, false},
    };
    FaceLandmarkHolder holder;
    for (const Case& c : cases) {
        auto f = syntheticFace(5, 5, 1.0f);
        // Low face scores fill the indexes from 0, at most up to 83, and low lip scores start at
        // 84. All others stay at 1.0, so the two flags are tested apart.
        for (int i = 0; i < c.lowFace; ++i) f.pointScores[i] = c.faceScore;
        for (int i = 0; i < c.lowLip; ++i) f.pointScores[84 + i] = c.lipScore;
        holder.setFaces({f}, 64, 64);
        const std::string text = landmarkText(holder);
        EXPECT_NE(text.find(std::string("\"face_covered0\":") + (c.faceCovered ? "true" : "false")), std::string::npos)
            << c.name;
        EXPECT_NE(text.find(std::string("\"lip_covered0\":") + (c.lipCovered ? "true" : "false")), std::string::npos)
            << c.name;
    }
    // A face whose landmarks failed keeps the detector's five points and no scores.
    auto five = syntheticFace(5, 5);
    five.points.resize(10), five.extraPoints.clear(), five.pointScores.clear();
    // With the scores empty the text must still be built, here from five pairs.
    holder.setFaces({five}, 64, 64);
    EXPECT_NE(landmarkText(holder).find(R"("face0":"5 5 5 5 5 5 5 5 5 5 ")"), std::string::npos);
}

// The sample photo as a host buffer frame.
class PhotoFrame : public ::testing::Test {
protected:
    void SetUp() override {
        host::BgrImage photo;
        std::string error;
        ASSERT_TRUE(host::readPicture(std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut.png", &photo, &error))
            << error;
        picture = host::bgrToI420(photo);
        // The description is given a pointer into picture.bytes, so picture is a member too and
        // has to keep its buffer while frame is in use.
        frame = host::bufferDescription(picture.bytes.data(), int32_t(picture.bytes.size()), picture.width,
                                        picture.height, kHostFormatI420);
        ASSERT_TRUE(holder.init());
    }
    host::YuvPicture picture;
    HostFrameDescription frame;
    FaceLandmarkHolder holder;
};

TEST_F(PhotoFrame, DetectsOnceThenTracks29FramesAndDetectsAgain) {
    std::vector<int> detections;
    // 62 frames are enough to see three detections, at 0, 30 and 60. The counter is 0 on a
    // detecting frame and grows over the 29 tracked ones.
    for (int i = 0; i < 62; ++i) {
        holder.processFrame(&frame, false);
        ASSERT_EQ(holder.faces().size(), 1u) << "frame " << i;
        if (holder.framesSinceDetection() == 0) detections.push_back(i);
    }
    EXPECT_EQ(detections, (std::vector<int>{0, 30, 60}));
    EXPECT_EQ(holder.faces()[0].points.size(), 212u);
    EXPECT_EQ(holder.faces()[0].extraPoints.size(), 348u);

    // A frame of another size detects at once.
    host::YuvPicture smaller = picture;
    smaller.width = 160, smaller.height = 160;
    // The small picture is the start of the photo's bytes and not a scaled photo, so it need not
    // show a face.
    smaller.bytes.resize(host::pictureBytes(160, 160, 1));
    HostFrameDescription small =
        host::bufferDescription(smaller.bytes.data(), int32_t(smaller.bytes.size()), 160, 160, kHostFormatI420);
    holder.processFrame(&frame, false);
    holder.processFrame(&small, false);
    EXPECT_NE(holder.framesSinceDetection(), 2);
}

TEST_F(PhotoFrame, PointsMatchTheFixtureText) {
    holder.processFrame(&frame, false);
    // The first call detects and the second tracks, so the points compared below come from a
    // tracked frame.
    holder.processFrame(&frame, false);
    std::ifstream in(std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut_face_landmark.json");
    std::stringstream fixture;
    fixture << in.rdbuf();
    const JsonDocument expected(fixture.str());
    JsonDocument actual;
    ASSERT_TRUE(holder.buildResultJson(&actual, 0, nullptr));
    auto numbers = [](const char* text) {
        std::vector<int> v;
        std::istringstream s(text);
        for (int n; s >> n;) v.push_back(n);
        return v;
    };
    const auto want = numbers(expected.getString("face0", "")), got = numbers(actual.getString("face0", ""));
    // 280 points with two numbers each.
    ASSERT_EQ(got.size(), 560u);
    ASSERT_EQ(want.size(), 560u);
    // The eye centres (mean of each eye's contour points 52-57 and 58-63) within a few pixels.
    for (int first : {52, 58}) {
        // Averages six contour points per eye for both texts, so that small shifts of single
        // points matter less; the means may differ by 3 pixels on each axis.
        double wx = 0, wy = 0, gx = 0, gy = 0;
        for (int p = first; p < first + 6; ++p)
            wx += want[2 * p], wy += want[2 * p + 1], gx += got[2 * p], gy += got[2 * p + 1];
        EXPECT_NEAR(gx / 6, wx / 6, 3.0) << "eye from point " << first;
        EXPECT_NEAR(gy / 6, wy / 6, 3.0) << "eye from point " << first;
    }
    // The default is true, so a missing member fails the check too.
    EXPECT_FALSE(actual.getBool("face_covered0", true));
}

TEST_F(PhotoFrame, FramesThatDoNotHoldAWholeI420PictureAreNotRead) {
    // Shows that the unchanged photo yields a face, so the empty results below come from the
    // changed descriptions.
    holder.processFrame(&frame, false);
    ASSERT_EQ(holder.faces().size(), 1u);
    // Each case copies the good description and spoils one field.
    struct Case {
        const char* name;
        HostFrameDescription frame;
    } cases[] = {
        {"one byte short",
         [&] {
             auto d = frame;
             d.size -= 1;
             return d;
         }()},
        {"16-bit samples",
         [&] {
             auto d = frame;
             d.format = kHostFormatI420x16;
             return d;
         }()},
        {"zero width",
         [&] {
             auto d = frame;
             d.width = 0;
             return d;
         }()},
        {"negative height",
         [&] {
             auto d = frame;
             d.height = -320;
             return d;
         }()},
        {"taller than the buffer",
         [&] {
             auto d = frame;
             d.height = 400;
             return d;
         }()},
    };
    for (const Case& c : cases) {
        // A stored face is put back before each case: a frame that cannot be read has to clear it,
        // not leave old landmarks in place.
        holder.setFaces({syntheticFace(1, 1)}, 320, 320);
        holder.processFrame(&c.frame, false);
        EXPECT_TRUE(holder.faces().empty()) << c.name;
    }
    // A companion buffer is checked the same way.
    auto companion = frame;
    companion.yuvData = picture.bytes.data(), companion.yuvFormat = kHostFormatI420;
    companion.yuvSize = int64_t(picture.bytes.size()) - 1;
    holder.setFaces({syntheticFace(1, 1)}, 320, 320);
    // The main buffer is still whole, yet no face comes from it: when the companion is asked for,
    // the holder does not fall back.
    holder.processFrame(&companion, true);
    EXPECT_TRUE(holder.faces().empty());
    // Without detectors nothing happens and the stored faces stay.
    holder.setFaces({syntheticFace(1, 1)}, 320, 320);
    // Missing detectors differ from an unreadable frame, which clears the stored faces.
    holder.releaseDetectors();
    holder.processFrame(&frame, false);
    EXPECT_EQ(holder.faces().size(), 1u);
}

}  // namespace
}  // namespace qel::ext
