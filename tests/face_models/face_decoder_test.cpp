// Letterbox geometry, the anchor table, decoding of network rows and the
// greedy suppression.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "face_decoder.h"
#include "letterbox.h"

namespace {

using namespace qel::face;

// The scale is the smaller of 256 / width and 256 / height. For 1280 x 720 that is 0.2, which
// gives 256 x 144 and leaves 112 rows, 56 of them above the picture.
TEST(Letterbox, GeometryOfCommonFrames) {
    struct Case {
        const char* name;
        int srcW, srcH;
        int newW, newH, padX, padY;
    };
    // Scaled sizes are cut, not rounded: 768 x 256 / 1366 is about 143.9 and becomes 143. The 113
    // rows left over give a top pad of 56, so the bottom bar is one row taller. At 255 wide the
    // single spare column falls on the right, since 1 / 2 is 0. The 250 x 250 frame shows that
    // small frames are enlarged.
    const Case cases[] = {
        {"1280 x 720 landscape", 1280, 720, 256, 144, 0, 56},
        {"720 x 1280 portrait", 720, 1280, 144, 256, 56, 0},
        {"1366 x 768 odd scaled height", 1366, 768, 256, 143, 0, 56},
        {"854 x 480 truncates to 255 wide", 854, 480, 255, 143, 0, 56},
        {"square frame fills the input", 250, 250, 256, 256, 0, 0},
    };
    for (const Case& c : cases) {
        const Letterbox lb = computeLetterbox(c.srcW, c.srcH, 256, 256);
        EXPECT_EQ(lb.newW, c.newW) << c.name;
        EXPECT_EQ(lb.newH, c.newH) << c.name;
        EXPECT_EQ(lb.padX, c.padX) << c.name;
        EXPECT_EQ(lb.padY, c.padY) << c.name;
    }
    EXPECT_EQ(computeLetterbox(1280, 720, 256, 256).scale, 0.2f);
}

TEST(FaceAnchors, LevelsInStrideOrderRowMajor) {
    // 256 / 8, 256 / 16 and 256 / 32 give grids of 32, 16 and 8 cells a side: 1024 + 256 + 64 =
    // 1344.
    const std::vector<FaceAnchor> anchors = makeFaceAnchors(256, 256);
    ASSERT_EQ(anchors.size(), 1344u);
    struct Probe {
        size_t index;
        float x, y, stride;
    };
    // The probes sit on the first and last cell of each level, where a wrong order shows. Index 32
    // starts the second row of the first grid, and 1279 is 1024 + 15 x 16 + 15.
    for (const Probe& p :
         {Probe{0, 0, 0, 8}, Probe{1, 1, 0, 8}, Probe{32, 0, 1, 8}, Probe{1023, 31, 31, 8}, Probe{1024, 0, 0, 16},
          Probe{1279, 15, 15, 16}, Probe{1280, 0, 0, 32}, Probe{1343, 7, 7, 32}}) {
        EXPECT_EQ(anchors[p.index].x, p.x) << p.index;
        EXPECT_EQ(anchors[p.index].y, p.y) << p.index;
        EXPECT_EQ(anchors[p.index].stride, p.stride) << p.index;
    }
}

// Rows of 1344 anchors, all scoring 0 unless set.
struct Rows {
    // A row is 16 floats: centre x and y, log width and height, objectness, class score, then five
    // points as x, y pairs.
    Rows() : values(1344 * 16, 0.0f) {}
    float* row(size_t i) { return values.data() + i * 16; }
    void face(size_t i, float objectness, float cls, float cx = 0.5f, float cy = 0.5f, float logW = 0.0f,
              float logH = 0.0f) {
        float* r = row(i);
        r[0] = cx;
        r[1] = cy;
        r[2] = logW;
        r[3] = logH;
        r[4] = objectness;
        r[5] = cls;
        for (int k = 0; k < 5; ++k) {
            // Each point gets its own offset, and y differs from x, so swapped axes or points
            // would be noticed.
            r[6 + 2 * k] = 0.1f * k;
            r[7 + 2 * k] = 0.2f * k;
        }
    }
    std::vector<float> values;
};

TEST(FaceDecoder, MapsRowsIntoFramePixels) {
    FaceDecoder decoder(0.7f, makeFaceAnchors(256, 256));
    Rows rows;
    // Stride-8 cell (16, 23): centre (16.0 + 0.0) x 8 = 128, (23 + 0.0) x 8 = 184.
    const size_t cell = 23 * 32 + 16;
    // Sizes are logarithms in units of the stride: exp(log 4) x 8 = 32 wide and exp(log 2) x 8 =
    // 16 high.
    rows.face(cell, 1.0f, 0.9f, 0.0f, 0.0f, std::log(4.0f), std::log(2.0f));
    const Letterbox lb = computeLetterbox(1280, 720, 256, 256);
    ASSERT_TRUE(decoder.decode(lb, 1344, rows.values.data()));
    ASSERT_EQ(decoder.candidates().size(), 1u);
    const FaceRecord& f = decoder.candidates()[0];
    EXPECT_FLOAT_EQ(f.score, 0.9f);
    // Canvas (128, 184) is frame (640, 640); the box is 32 x 16 canvas pixels.
    ASSERT_EQ(f.box.size(), 4u);
    // The box is stored as corners. Half the size is taken off the centre or added to it, the pad
    // is removed, and then the scale is divided out, which gives 560, 600, 720, 680 here. The pad
    // is in canvas pixels, so it has to go before the division. padX is 0 for this frame.
    EXPECT_NEAR(f.box[0], (128.0f - 16.0f) / 0.2f, 1e-3f);
    EXPECT_NEAR(f.box[1], (184.0f - 8.0f - 56.0f) / 0.2f, 1e-3f);
    EXPECT_NEAR(f.box[2], (128.0f + 16.0f) / 0.2f, 1e-3f);
    EXPECT_NEAR(f.box[3], (184.0f + 8.0f - 56.0f) / 0.2f, 1e-3f);
    ASSERT_EQ(f.points.size(), 10u);
    EXPECT_NEAR(f.points[0], 640.0f, 1e-3f);
    EXPECT_NEAR(f.points[1], 640.0f, 1e-3f);
    // Point 4 has offsets 0.4 and 0.8, which put it at (656, 672) in the frame.
    EXPECT_NEAR(f.points[8], ((16.0f + 0.4f) * 8.0f) / 0.2f, 1e-2f);
    EXPECT_NEAR(f.points[9], ((23.0f + 0.8f) * 8.0f - 56.0f) / 0.2f, 1e-2f);
}

TEST(FaceDecoder, ThresholdIsInclusiveAndCandidatesComeSortedByScore) {
    FaceDecoder decoder(0.7f, makeFaceAnchors(256, 256));
    Rows rows;
    // Multiplying by 1.0 does not round, so the score is the very float the threshold holds. The
    // rows are set in rising order of score among those kept, so the expected list comes out only
    // if the decoder sorts.
    rows.face(10, 1.0f, 0.7f);                        // exactly the threshold
    rows.face(20, 1.0f, std::nextafter(0.7f, 0.0f));  // just under
    rows.face(1100, 0.9f, 0.9f);
    rows.face(1300, 1.0f, 0.95f);
    ASSERT_TRUE(decoder.decode(computeLetterbox(256, 256, 256, 256), 1344, rows.values.data()));
    std::vector<float> scores;
    for (const FaceRecord& f : decoder.candidates()) scores.push_back(f.score);
    // The comparison is exact; 0.9f * 0.9f also shows that the score is the product of objectness
    // and class score.
    EXPECT_EQ(scores, (std::vector<float>{0.95f, 0.9f * 0.9f, 0.7f}));
}

TEST(FaceDecoder, RefusesNonFiniteCandidatesAndWrongRowCounts) {
    struct Case {
        const char* name;
        int field;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Field 9 is the y of point 1. exp(200) is far above the largest float, so a finite log width
    // can still give an infinite box.
    const Case cases[] = {{"NaN objectness", 4, nan},
                          {"NaN centre", 0, nan},
                          {"infinite point", 9, inf},
                          {"log width overflowing", 2, 200.0f},
                          {"infinite log height", 3, inf}};
    for (const Case& c : cases) {
        FaceDecoder decoder(0.7f, makeFaceAnchors(256, 256));
        Rows rows;
        // Row 5 is a good face and comes before the bad row 7, so the empty list shows that one
        // bad candidate discards those already found.
        rows.face(5, 1.0f, 0.9f);
        rows.face(7, 1.0f, 0.9f);
        rows.row(7)[c.field] = c.value;
        EXPECT_FALSE(decoder.decode(computeLetterbox(640, 480, 256, 256), 1344, rows.values.data())) << c.name;
        EXPECT_TRUE(decoder.candidates().empty()) << c.name;
    }
    FaceDecoder decoder(0.7f, makeFaceAnchors(256, 256));
    Rows rows;
    // The buffer still holds 1344 rows; only the count given disagrees with the anchor table.
    EXPECT_FALSE(decoder.decode(computeLetterbox(640, 480, 256, 256), 1343, rows.values.data()));
    EXPECT_FALSE(decoder.decode(computeLetterbox(640, 480, 256, 256), 1344, nullptr));
}

TEST(PixelBoxIoU, CountsBothEdgesInside) {
    struct Case {
        const char* name;
        float a[4], b[4];
        float iou;
    };
    // A box from 0 to 9 is 10 pixels wide. Sharing column 9 gives an overlap of 1 x 10 = 10 and a
    // union of 100 + 100 - 10 = 190.
    const Case cases[] = {
        {"shared edge column overlaps by one pixel", {0, 0, 9, 9}, {9, 0, 18, 9}, 10.0f / 190.0f},
        {"one pixel apart", {0, 0, 9, 9}, {10, 0, 19, 9}, 0.0f},
        {"identical", {5, 5, 14, 24}, {5, 5, 14, 24}, 1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(pixelBoxIoU(c.a, c.b), c.iou) << c.name;
}

FaceRecord boxFace(float score, float x0, float y0, float x1, float y1) {
    FaceRecord f;
    f.score = score;
    f.box = {x0, y0, x1, y1};
    return f;
}

// One-pixel-high boxes 27 pixels wide (+1 rule): an offset of 13 shares 14
// pixels, IoU 14 / 40 = 0.35 exactly.
TEST(SuppressFaces, DropsOnlyOverlapsAboveTheThreshold) {
    struct Case {
        const char* name;
        float offset;
        size_t kept;
    };
    // Only an IoU strictly above the threshold drops a box. An offset of 12 shares 15 pixels of 27
    // + 27 - 15 = 39, about 0.385; an offset of 26 shares 1 of 53.
    const Case cases[] = {{"IoU exactly 0.35 keeps both", 13.0f, 2},
                          {"IoU 15 / 39 drops the lower", 12.0f, 1},
                          {"touching edge column still overlaps", 26.0f, 2},
                          {"same box drops the lower", 0.0f, 1}};
    for (const Case& c : cases) {
        // The list is given highest score first, the order decode() leaves its candidates in, so
        // the first box is the one that survives.
        const std::vector<FaceRecord> sorted = {boxFace(0.9f, 0, 0, 26, 0),
                                                boxFace(0.8f, c.offset, 0, c.offset + 26, 0)};
        std::vector<uint8_t> marks;
        std::vector<FaceRecord> faces;
        suppressFaces(sorted, kFaceNmsThreshold, &marks, &faces);
        ASSERT_EQ(faces.size(), c.kept) << c.name;
        EXPECT_EQ(faces[0].score, 0.9f) << c.name;
    }
}

// A candidate dropped by a kept one no longer drops others.
TEST(SuppressFaces, MarkedCandidatesDoNotSuppress) {
    // The first and second boxes share 17 of 37 pixels, about 0.46, so the second goes. The second
    // and third share 15 of 39 and would clash too, but the first and third share only 5 of 49, so
    // the third stays.
    const std::vector<FaceRecord> sorted = {boxFace(0.9f, 0, 0, 26, 0), boxFace(0.8f, 10, 0, 36, 0),
                                            boxFace(0.7f, 22, 0, 48, 0)};
    std::vector<uint8_t> marks;
    std::vector<FaceRecord> faces;
    suppressFaces(sorted, kFaceNmsThreshold, &marks, &faces);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[1].score, 0.7f);
}

}  // namespace
