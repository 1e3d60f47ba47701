// LandmarkDetector: the crop rule, refusals, the mapping of network outputs,
// covered faces, box carry-over and the smoothing entry point.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "landmark_detector.h"
#include "landmark_model.h"

namespace {

using namespace qel::face;

// The crop is larger than the box and keeps its centre: a box of side 100 centred on 150 gives 136
// pixels from 82. Sizes come out even. At the right edge 640 - 545 leaves 95 columns, and the
// width drops to 94 because 96 would pass the edge. A box wholly to the right is not clamped to an
// empty crop: its width is 640 - 682 = -42, so a caller has to test the size before reading
// pixels.
TEST(ComputeCropBox, ScalesAboutTheCentreClipsAndEvens) {
    struct Case {
        const char* name;
        float box[4];
        int frameW, frameH;
        CropRect expected;
    };
    const Case cases[] = {
        {"centred face", {100, 100, 200, 200}, 640, 480, {82, 82, 136, 136}},
        {"reaching the right edge, odd width shrinks", {560, 100, 639, 200}, 640, 480, {545, 82, 94, 136}},
        {"left and top clipped at 0", {-20, -30, 60, 50}, 640, 480, {0, 0, 76, 66}},
        {"odd size away from the edges grows", {100, 100, 140, 140}, 640, 480, {93, 93, 56, 56}},
        {"entirely right of the frame", {700, 100, 800, 200}, 640, 480, {682, 82, -42, 136}},
    };
    for (const Case& c : cases) {
        const CropRect r = computeCropBox(c.box, c.frameW, c.frameH);
        EXPECT_EQ(r.x, c.expected.x) << c.name;
        EXPECT_EQ(r.y, c.expected.y) << c.name;
        EXPECT_EQ(r.w, c.expected.w) << c.name;
        EXPECT_EQ(r.h, c.expected.h) << c.name;
    }
}

TEST(FillLandmarks, MapsCropUnitsIntoFramePixels) {
    // 560 values are 280 x, y pairs: the first 212 go to points (106 pairs) and the other 348 to
    // extraPoints (174 pairs).
    std::vector<float> landmark(560, 0.25f), confidence(106, 0.9f), rvec(3, 0.0f);
    landmark[0] = 0.5f;
    landmark[1] = 1.0f;
    // Value 212 is the first one after the 106 pairs. Its zero has to come back as the crop's left
    // edge, 82, in extraPoints[0], which pins the place of the split.
    landmark[2 * 106] = 0.0f;
    const LandmarkOutputs out{confidence.data(), landmark.data(), rvec.data()};
    FaceRecord face;
    // Old values of another length, to show that the lists are replaced and not appended to.
    face.points = {1, 2, 3};
    fillLandmarks(out, CropRect{82, 82, 136, 136}, &face);
    ASSERT_EQ(face.points.size(), 212u);
    ASSERT_EQ(face.extraPoints.size(), 348u);
    ASSERT_EQ(face.pointScores, confidence);
    // x is 82 + 0.5 x 136 = 150 and y is 82 + 1.0 x 136 = 218. The untouched 0.25 gives 82 + 34 =
    // 116. All of these are exact in float, hence the plain equality.
    EXPECT_EQ(face.points[0], 150.0f);
    EXPECT_EQ(face.points[1], 218.0f);
    EXPECT_EQ(face.points[2], 116.0f);
    EXPECT_EQ(face.extraPoints[0], 82.0f);
}

// A grey I420 frame; what the network makes of it does not matter here.
struct GreyFrame {
    // image holds raw pointers into y and uv, so it is usable only while this object lives, and a
    // copied GreyFrame would still point at the planes of the source.
    GreyFrame(int w, int h) : y(size_t(w) * h, 128), uv(size_t(w / 2) * (h / 2), 128) {
        image.format = kImageFormatI420;
        image.data[0] = y.data();
        // Both chroma planes can share one buffer because grey has the same value, 128, in U and
        // V.
        image.data[1] = image.data[2] = uv.data();
        image.width[0] = image.stride[0] = w;
        image.height[0] = h;
        for (int i = 1; i < 3; ++i) {
            image.width[i] = image.stride[i] = w / 2;
            image.height[i] = h / 2;
        }
    }
    std::vector<uint8_t> y, uv;
    DetectorImage image;
};

// Each refusal has to come before the first write to the face. The two sevens in points stand for
// the result of an earlier frame, which must survive a failed call.
TEST(LandmarkDetector, RefusalsLeaveTheFaceUntouched) {
    GreyFrame frame(320, 240);
    LandmarkDetector detector;
    FaceRecord face;
    face.box = {100, 80, 180, 160};
    face.points = {7, 7};
    EXPECT_FALSE(detector.detectLandmarks(&frame.image, &face)) << "before init";
    ASSERT_TRUE(detector.init());

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> box;
    };
    // The values that are not finite need a check of their own: a comparison with NaN is false, so
    // a test such as x0 >= x1 lets it through. 3e30 is finite but far outside the range of int,
    // where the conversion from float is undefined. The last two boxes are well formed and fail
    // only because nothing of them lies in the frame.
    const Case cases[] = {{"x0 = x1", {100, 80, 100, 160}},
                          {"y0 > y1", {100, 160, 180, 80}},
                          {"three values", {100, 80, 180}},
                          {"NaN", {nan, 80, 180, 160}},
                          {"infinite", {100, 80, inf, 160}},
                          {"huge", {100, 80, 3e30f, 160}},
                          {"right of the frame", {400, 80, 480, 160}},
                          {"below the frame", {100, 300, 180, 380}}};
    for (const Case& c : cases) {
        FaceRecord f = face;
        f.box = c.box;
        EXPECT_FALSE(detector.detectLandmarks(&frame.image, &f)) << c.name;
        EXPECT_EQ(f.points, face.points) << c.name;
        EXPECT_TRUE(f.pointScores.empty()) << c.name;
    }
    // The copy shares the pixel planes of the good frame, so the format is the one thing that can
    // cause the refusal.
    DetectorImage bad = frame.image;
    bad.format = 3;
    EXPECT_FALSE(detector.detectLandmarks(&bad, &face));
    EXPECT_FALSE(detector.detectLandmarks(nullptr, &face));
    EXPECT_FALSE(detector.detectLandmarks(&frame.image, nullptr));

    // A successful call on a copy, so that face keeps its marker values for the cases below.
    FaceRecord good = face;
    ASSERT_TRUE(detector.detectLandmarks(&frame.image, &good));
    EXPECT_EQ(good.points.size(), 212u);
    EXPECT_EQ(good.extraPoints.size(), 348u);
    EXPECT_EQ(good.pointScores.size(), 106u);
    EXPECT_EQ(good.headPose.size(), 3u);
    // detectLandmarks reads the box but leaves it alone. Rebuilding it from the points is a
    // separate step, refreshFaceBoxes.
    EXPECT_EQ(good.box, face.box);

    // Detection boxes are not clipped, so faces at the border arrive reaching
    // out of the frame; their crop is clipped and the fit still runs.
    const Case outOfFrame[] = {{"over the left and top edges", {-23, -30, 60, 70}},
                               {"over the right and bottom edges", {250, 170, 345, 262}},
                               {"larger than the frame", {-23, -40, 340, 290}}};
    for (const Case& c : outOfFrame) {
        FaceRecord f = face;
        f.box = c.box;
        ASSERT_TRUE(detector.detectLandmarks(&frame.image, &f)) << c.name;
        ASSERT_EQ(f.points.size(), 212u) << c.name;
        for (float v : f.points) ASSERT_TRUE(std::isfinite(v)) << c.name;
        EXPECT_EQ(f.box, c.box) << c.name;
    }
}

// The return value tells whether a face is covered: 40 scores of 0.79 among 106 are still
// accepted, and the 41st tips it. The detector is not initialised here, since this step needs no
// network.
TEST(LandmarkDetector, RefreshRebuildsBoxesAndTellsCoveredFaces) {
    LandmarkDetector detector;
    struct Case {
        const char* name;
        int lowScores;
        bool covered;
    };
    for (const Case& c : {Case{"40 low scores", 40, false}, Case{"41 low scores", 41, true}}) {
        FaceRecord face;
        // Three x, y pairs: x runs over 10, 30, 25 and y over 20, 5, 40, so the box of their
        // extremes is 10, 5, 30, 40. No single point supplies all the minima or maxima.
        face.points = {10, 20, 30, 5, 25, 40};
        face.pointScores.assign(106, 0.9f);
        for (int i = 0; i < c.lowScores; ++i) face.pointScores[i] = 0.79f;
        FaceRecord noPoints;
        noPoints.box = {1, 2, 3, 4};
        // The face without points comes first: it must keep its box, must not count as covered,
        // and must not end the loop before the second face is handled.
        std::vector<FaceRecord> faces = {noPoints, face};
        EXPECT_EQ(detector.refreshFaceBoxes(&faces), c.covered) << c.name;
        EXPECT_EQ(faces[0].box, (std::vector<float>{1, 2, 3, 4})) << c.name;
        EXPECT_EQ(faces[1].box, (std::vector<float>{10, 5, 30, 40})) << c.name;
    }
    std::vector<FaceRecord> none;
    EXPECT_FALSE(detector.refreshFaceBoxes(&none));
}

// A current face takes over the previous box as it stands, without blending, when the overlap is
// high enough. 100 / 110 is about 0.91 and passes. 100 / 200 is 0.5 and leaves the new box in
// place.
TEST(LandmarkDetector, MatchTakesTheBestPreviousBoxAboveTheLimit) {
    LandmarkDetector detector;
    struct Case {
        const char* name;
        std::vector<float> previous;
        bool taken;
    };
    const Case cases[] = {{"IoU 100 / 110", {0, 0, 10, 11}, true},
                          {"IoU 0.5", {0, 0, 10, 20}, false},
                          {"no overlap", {20, 20, 30, 30}, false}};
    for (const Case& c : cases) {
        FaceRecord now, before, other;
        now.box = {0, 0, 10, 10};
        before.box = c.previous;
        other.box = {50, 50, 60, 60};
        // The unrelated box is first in the list, so the right one is found only by searching all
        // the previous faces.
        std::vector<FaceRecord> current = {now}, previous = {other, before};
        // True means that the call ran, not that a match was found: it is also expected for the
        // two cases that keep their own box and for an empty previous list.
        EXPECT_TRUE(detector.matchFaces(&current, &previous)) << c.name;
        EXPECT_EQ(current[0].box, c.taken ? c.previous : now.box) << c.name;
    }
    std::vector<FaceRecord> empty, one(1);
    one[0].box = {0, 0, 1, 1};
    EXPECT_TRUE(detector.matchFaces(&one, &empty));
    EXPECT_EQ(one[0].box, (std::vector<float>{0, 0, 1, 1}));
}

// Modes 0 and 1 are the accepted ones, and both lists must hold at least one face. The refusals
// are tried before the first accepted call, so points can be compared with the copy taken at the
// start.
TEST(LandmarkDetector, SmoothRefusesBadModesAndEmptyInputs) {
    LandmarkDetector detector;
    std::vector<std::vector<float>> points = {std::vector<float>(212, 5.0f)};
    std::vector<std::vector<float>> extra = {std::vector<float>(348, 5.0f)};
    EXPECT_FALSE(detector.smoothLandmarks(&points, &extra, 1)) << "before init";
    ASSERT_TRUE(detector.init());
    const auto before = points;
    for (int mode : {2, -1}) EXPECT_FALSE(detector.smoothLandmarks(&points, &extra, mode)) << mode;
    std::vector<std::vector<float>> empty;
    EXPECT_FALSE(detector.smoothLandmarks(&empty, &extra, 1));
    EXPECT_FALSE(detector.smoothLandmarks(&points, &empty, 1));
    EXPECT_EQ(points, before);
    EXPECT_TRUE(detector.smoothLandmarks(&points, &extra, 1));
    EXPECT_TRUE(detector.smoothLandmarks(&points, &extra, 0));
}

}  // namespace
