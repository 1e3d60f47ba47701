/*
 * Checks the tables and geometry behind makeup drawing: component ids, colours, mask sizes, the
 * choice of face, and the rectangles cut around facial features. The region tests start from 280
 * landmarks stacked on one spot and move just the points a case needs, so the bounding box can be
 * worked out by hand. computeMakeupRegion turns landmarks into a rectangle plus points relative to
 * its corner, and for an eye it also fills the points that makeupEyeOpenness reads afterwards.
 * Lists that are too short must give a neutral answer rather than stale data.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/low_end_device.h"
#include "face/makeup_components.h"
#include "face/makeup_regions.h"

namespace qel::video {
namespace {

TEST(MakeupComponents, RegionClassOfEveryId) {
    struct Case {
        int id;
        int regionClass;
    };
    // Odd ids from 5 to 13 fall in class 2 and even ids from 6 to 14 in class 3. Class 0 is the
    // answer for ids without a region, here 0, 16 and -1.
    const Case cases[] = {{0, 0}, {1, 1},  {2, 1},  {3, 5},  {4, 6},  {5, 2},  {6, 3},  {7, 2},  {8, 3},
                          {9, 2}, {10, 3}, {11, 2}, {12, 3}, {13, 2}, {14, 3}, {15, 4}, {16, 0}, {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(makeupRegionClassOf(c.id), c.regionClass) << "id " << c.id;
}

TEST(MakeupComponents, DrawOrderPutsLipSecondAndScreenShadowLast) {
    std::vector<int> ids;
    for (const MakeupComponentInfo& info : makeupComponents()) ids.push_back(info.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // One shadow style selects both eyeshadow materials.
    EXPECT_EQ(makeupComponentInfo(kMakeupScreenEyeshadowLeft)->styleKey, "shadowStyle");
    EXPECT_EQ(makeupComponentInfo(kMakeupScreenEyeshadowRight)->base, "/eyeshadow/eyeshadowscreenright00");
}

TEST(MakeupComponents, ColourRowsExistOnlyInsideTheirTable) {
    struct Case {
        const char* name;
        int id;
        int index;
        bool found;
        MakeupRgb rgb;
    };
    // Indices start at 0, so the lip table ends at row 5 and the brow table at row 2. Black is a
    // real colour, as eye row 0 shows, so a missing row has to be an empty optional and cannot be
    // signalled by zeros.
    const Case cases[] = {
        {"lip row 5", kMakeupLip, 5, true, {159, 5, 5}},
        {"lip past the table", kMakeupLip, 6, false, {}},
        {"face row 1", kMakeupFacial, 1, true, {249, 173, 186}},
        {"brow row 2", kMakeupEyebrowRight, 2, true, {106, 80, 63}},
        {"brow past the table", kMakeupEyebrowLeft, 3, false, {}},
        {"eye row 0 is black", kMakeupWocanLeft, 0, true, {0, 0, 0}},
        {"negative index", kMakeupBlush, -1, false, {}},
        {"pupils have no table", kMakeupPupilLeft, 0, false, {}},
        {"unknown id", 16, 1, false, {}},
    };
    for (const Case& c : cases) {
        const std::optional<MakeupRgb> row = makeupColour(c.id, c.index);
        ASSERT_EQ(row.has_value(), c.found) << c.name;
        // Expected misses stop here, since the optional holds nothing to dereference.
        if (!c.found) continue;
        EXPECT_EQ(row->r, c.rgb.r) << c.name;
        EXPECT_EQ(row->g, c.rgb.g) << c.name;
        EXPECT_EQ(row->b, c.rgb.b) << c.name;
    }
}

TEST(MakeupMask, ScaleFollowsPerformanceModeThenDeviceClass) {
    struct Case {
        int performanceMode;
        int device;
        float scale;
    };
    // Mode 0 leaves the decision to the device class, where 3 gives 0.8 and the lower values
    // tested give 0.5. The other modes override it: mode 2 gives 0.5 even on class 3, modes 1 and
    // 3 give 0.8 even on class 0.
    const Case cases[] = {{0, 3, 0.8f}, {0, 2, 0.5f}, {0, 0, 0.5f}, {0, -1, 0.5f},
                          {2, 3, 0.5f}, {1, 0, 0.8f}, {3, 0, 0.8f}};
    for (const Case& c : cases) {
        EXPECT_EQ(makeupMaskScale(isLowEndDevice(c.performanceMode, c.device)), c.scale)
            << "mode " << c.performanceMode << " device " << c.device;
    }
}

TEST(MakeupMask, SizesKeepAspectAndAtLeast360Pixels) {
    struct Case {
        const char* name;
        int w, h;
        float scale;
        MakeupMaskSize size;
    };
    // The blur size is half the mask size, rounded down: 375 becomes 187. At 0.5 a 320 x 240 frame
    // would shrink to 160 x 120, so the width is raised to 360 and the height follows as 360 * 240
    // / 320 = 270.
    const Case cases[] = {
        {"720p at 0.8", 1280, 720, 0.8f, {1024, 576, 512, 288}},
        {"320x240 at 0.5 is raised", 320, 240, 0.5f, {360, 270, 180, 135}},
        {"odd half sizes round down", 1000, 750, 0.5f, {500, 375, 250, 187}},
        {"no frame", 0, 240, 0.5f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const MakeupMaskSize s = makeupMaskSize(c.w, c.h, c.scale);
        EXPECT_EQ(s.maskWidth, c.size.maskWidth) << c.name;
        EXPECT_EQ(s.maskHeight, c.size.maskHeight) << c.name;
        EXPECT_EQ(s.blurWidth, c.size.blurWidth) << c.name;
        EXPECT_EQ(s.blurHeight, c.size.blurHeight) << c.name;
    }
}

TEST(MakeupFaces, FirstUncoveredFaceWithItsLipFlag) {
    struct Case {
        const char* name;
        std::array<bool, 2> faceCovered;
        std::array<bool, 2> lipCovered;
        int face;
        bool lip;
    };
    // The lip flag must come from the chosen face: with face 0 covered, the answer carries
    // lipCovered[1]. With no face left it is false, even though both lips are marked covered.
    const Case cases[] = {
        {"both visible: face 0", {false, false}, {false, true}, 0, false},
        {"face 0 covered: face 1 with its lip flag", {true, false}, {false, true}, 1, true},
        {"both covered: none", {true, true}, {true, true}, -1, false},
        {"face 0 lip covered", {false, true}, {true, false}, 0, true},
    };
    for (const Case& c : cases) {
        const MakeupFaceChoice choice = chooseMakeupFace(c.faceCovered, c.lipCovered);
        EXPECT_EQ(choice.face, c.face) << c.name;
        EXPECT_EQ(choice.lipCovered, c.lip) << c.name;
    }
}

// 280 points at one place, with the regions' points moved where a case needs them.
std::vector<MakeupPoint> flatFace(float x, float y) { return std::vector<MakeupPoint>(280, MakeupPoint{x, y}); }

// Left eye: corners at (100, 55) and (120, 55), upper lid at y = 50, lower at 60.
void placeLeftEye(std::vector<MakeupPoint>& l, float lidGap) {
    l[132] = {100, 55};
    l[143] = {120, 55};
    // Upper lid points run left to right, from x = 102 at k = 1 to x = 120 at k = 10.
    for (int k = 1; k <= 10; ++k) l[static_cast<size_t>(132 + k)] = {100 + 2.f * k, 55 - lidGap / 2};
    // Lower lid points run back from right to left, so upper point k and lower point 22 - k share
    // an x. Points 4 and 18 are both at 108, which makes their distance exactly lidGap.
    for (int k = 12; k <= 21; ++k) l[static_cast<size_t>(132 + k)] = {100 + 2.f * (22 - k), 55 + lidGap / 2};
}

TEST(MakeupRegions, EyeRectangleFollowsRotation) {
    std::vector<MakeupPoint> l = flatFace(110, 55);
    placeLeftEye(l, 10);  // box 20 x 10
    struct Case {
        int rotation;
        float x, y, w, h;
    };
    // Rotation 0: half extents 32 and 32.5, centre moved down by 4.875.
    // Rotation 90: half extents 65 and 16, centre moved down by 2.4.
    const Case cases[] = {{0, 78, 27, 64, 65}, {180, 78, 27, 64, 65}, {90, 45, 41, 130, 32}, {270, 45, 41, 130, 32}};
    for (const Case& c : cases) {
        MakeupRegion r;
        MakeupEyePoints eye;
        computeMakeupRegion(l, kMakeupRegionLeftEye, 320, 240, c.rotation, r, &eye);
        ASSERT_TRUE(r.valid);
        EXPECT_EQ(r.x, c.x) << c.rotation;
        EXPECT_EQ(r.y, c.y) << c.rotation;
        EXPECT_EQ(r.width, c.w) << c.rotation;
        EXPECT_EQ(r.height, c.h) << c.rotation;
        ASSERT_EQ(r.localPoints.size(), 22u);
        // Local points are frame coordinates minus the rectangle corner: at rotation 0 the corner
        // landmark (100, 55) becomes (22, 28).
        EXPECT_EQ(r.localPoints[0].x, 100 - c.x);
        EXPECT_EQ(r.localPoints[0].y, 55 - c.y);
        // Openness points: upper lid 4 against lower 18, corners last.
        EXPECT_EQ(eye.points[0][0], 108 - static_cast<int>(c.x));
        EXPECT_EQ(eye.points[4][1], 60 - static_cast<int>(c.y));
        EXPECT_EQ(eye.points[9][0], 120 - static_cast<int>(c.x));
    }
}

TEST(MakeupRegions, RectangleIsClampedToTheFrame) {
    std::vector<MakeupPoint> l = flatFace(4, 4);
    for (int i = 216; i < 280; ++i) l[static_cast<size_t>(i)] = {static_cast<float>(i - 216), 2};  // lip box 63 x 0
    l[250] = {10, 12};                                                                             // box 63 x 10
    MakeupRegion r;
    // The unclamped rectangle would span -15.75 to 78.75 across and -4.25 to 18.25 down. The right
    // limit is 39, the last column of a frame 40 wide.
    computeMakeupRegion(l, kMakeupRegionLip, 40, 30, 0, r, nullptr);
    ASSERT_TRUE(r.valid);
    // Half extents 47.25 and 11.25 around (31.5, 7): x clamps to 0 .. 39, y to 0 .. 18.
    EXPECT_EQ(r.x, 0.f);
    EXPECT_EQ(r.y, 0.f);
    EXPECT_EQ(r.width, 39.f);
    EXPECT_EQ(r.height, 18.f);
    ASSERT_EQ(r.maskPoints.size(), 64u);
    ASSERT_EQ(r.localPoints.size(), 16u);
    // The rectangle starts at (0, 0), so local and frame coordinates coincide and can be compared
    // directly.
    EXPECT_EQ(r.localPoints[0].x, l[276].x);  // outer left corner first
    EXPECT_EQ(r.localPoints[8].x, l[277].x);  // outer right corner ninth
}

TEST(MakeupRegions, FaceAndBrowRegionsTakeTheirPointLists) {
    std::vector<MakeupPoint> l = flatFace(100, 100);
    l[0] = {60, 90};
    l[32] = {140, 90};
    l[16] = {100, 170};
    l[34] = {70, 70};
    l[45] = {130, 60};
    MakeupRegion face;
    computeMakeupRegion(l, kMakeupRegionFace, 320, 240, 0, face, nullptr);
    ASSERT_TRUE(face.valid);
    // Points 0 to 32 plus the two brow points 34 and 45 make up the 35. Mask points stay in frame
    // coordinates, unlike localPoints.
    ASSERT_EQ(face.maskPoints.size(), 35u);
    EXPECT_EQ(face.maskPoints[33].y, 70.f);
    EXPECT_EQ(face.maskPoints[34].y, 60.f);
    // Box 80 x 110 from (60, 60): centre (100, 115), half extents 60 and 82.5.
    EXPECT_EQ(face.x, 40.f);
    // The top edge is 115 - 82.5 = 32.5 and is expected as 33, so a half rounds up here instead of
    // being cut off.
    EXPECT_EQ(face.y, 33.f);
    EXPECT_EQ(face.width, 120.f);
    EXPECT_EQ(face.height, 165.f);
    ASSERT_EQ(face.localPoints.size(), 10u);
    EXPECT_EQ(face.localPoints[2].y, 170.f - 33.f);  // the chin

    for (int i = 0; i < 13; ++i) l[static_cast<size_t>(119 + i)] = {150.f + i, 50.f + (i % 2) * 6};
    MakeupRegion brow;
    computeMakeupRegion(l, kMakeupRegionRightEyebrow, 320, 240, 0, brow, nullptr);
    ASSERT_TRUE(brow.valid);
    // Box 12 x 6 from (150, 50): half extents 12 and 6 around (156, 53).
    EXPECT_EQ(brow.x, 144.f);
    EXPECT_EQ(brow.y, 47.f);
    EXPECT_EQ(brow.width, 24.f);
    EXPECT_EQ(brow.height, 12.f);
}

TEST(MakeupRegions, ShortLandmarkListsGiveNoRegionNoOpenEyeNoOpenMouth) {
    const std::vector<MakeupPoint> l = flatFace(50, 50);
    // One point short of 280, the closest length that must still be rejected.
    const std::span<const MakeupPoint> shortList(l.data(), 279);
    for (int regionClass = kMakeupRegionFace; regionClass <= kMakeupRegionRightEyebrow; ++regionClass) {
        MakeupRegion r;
        // Stale values from an earlier frame are simulated here; an early return that left them in
        // place would fail the two checks below.
        r.valid = true;
        r.matrix = {1.f};
        computeMakeupRegion(shortList, regionClass, 320, 240, 0, r, nullptr);
        EXPECT_FALSE(r.valid) << regionClass;
        EXPECT_TRUE(r.matrix.empty()) << regionClass;
    }
    MakeupEyePoints eye;
    // These points describe an open eye, with a gap of 10 over a width of 10, so a result of 0 can
    // come from the length check alone.
    eye.points[0] = {0, 0};
    eye.points[4] = {0, 10};
    eye.points[9] = {10, 0};
    EXPECT_EQ(makeupEyeOpenness(shortList, eye), 0.f);
    // Even closed lips would exceed a threshold of -1, so false has to come from the short list.
    EXPECT_FALSE(makeupMouthOpen(shortList, -1.f));
}

TEST(MakeupRegions, EyeOpennessIsLidGapOverCornerDistance) {
    struct Case {
        float gap;
        float openness;
    };
    const Case cases[] = {{10, 0.5f}, {3, 0.15f}, {2, 0.1f}, {0, 0.f}};
    for (const Case& c : cases) {
        std::vector<MakeupPoint> l = flatFace(110, 55);
        placeLeftEye(l, c.gap);
        MakeupRegion r;
        MakeupEyePoints eye;
        // Has to run before makeupEyeOpenness, because it fills the eye points that the ratio is
        // taken from.
        computeMakeupRegion(l, kMakeupRegionLeftEye, 320, 240, 0, r, &eye);
        // Whole pixels: a gap of 3 around 55 spans 53 .. 56.
        const float expected = std::trunc(55 + c.gap / 2) - std::trunc(55 - c.gap / 2);
        // The corners lie 20 apart, so a gap of 10 gives 0.5 and a gap of 3 gives 0.15.
        EXPECT_NEAR(makeupEyeOpenness(l, eye), expected / 20.f, 1e-6f) << c.gap;
    }
}

TEST(MakeupRegions, MouthOpensAboveTheThreshold) {
    std::vector<MakeupPoint> l = flatFace(0, 0);
    for (int k = 0; k < 3; ++k) {
        l[static_cast<size_t>(237 + k)] = {100.f + 10 * k, 80};
        l[static_cast<size_t>(252 + k)] = {100.f + 10 * k, 80};
    }
    EXPECT_FALSE(makeupMouthOpen(l, 0.002f)) << "closed lips";
    for (int k = 0; k < 3; ++k) l[static_cast<size_t>(252 + k)].y = 81;  // gap 1 over width 20
    EXPECT_TRUE(makeupMouthOpen(l, 0.002f));
    // The ratio 1 / 20 equals this threshold, and equality still counts as closed.
    EXPECT_FALSE(makeupMouthOpen(l, 0.05f));
}

}  // namespace
}  // namespace qel::video
