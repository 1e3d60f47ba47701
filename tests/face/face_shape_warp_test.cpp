/*
 * Checks how the warp builder turns landmark texts, style and area intensities into moved points
 * and warp entries. Intensities are first combined with the share of the style, an update then
 * reads the landmarks and computes pinched points and per-face entries, and the motion oracle
 * evaluates those entries at chosen pixels. Frame size, style and intensities are therefore set
 * before the update whose results are read. Tests that study single areas first switch off the
 * ones a new builder has on. The custom factors are shared between builders, so the test that
 * changes one sets it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "face_shape/motion_oracle.h"
#include "synthetic_face.h"
#include "face/face_shape_feature.h"
#include "face/face_shape_tables.h"
#include "face/face_shape_warp_builder.h"
#include "face_landmark_texts.h"

namespace qel::video {
namespace {

using test::Face106;
using test::landmarkText;
using test::syntheticBox;
using test::syntheticFace106;
using Builder = FaceShapeWarpBuilder;

constexpr int kWidth = 320;
// The smaller side of the frame, by which the builder divides pixel coordinates. Expected values
// below write it out as 240.0f, so a new frame size means changing those as well.
constexpr int kHeight = 240;

// A builder for a 320x240 frame with no area switched on.
Builder emptyBuilder() {
    Builder b;
    b.setFrameSize(kWidth, kHeight);
    // A new builder starts with its default areas on. Left on, they would add entries and motion
    // of their own to whatever a test examines.
    for (const auto& [area, value] : faceShapeDefaultAreas()) b.setAreaIntensity(area, 0);
    return b;
}

// The style is left as a new builder has it, so areas in its preset still get a share on top of
// the given intensity.
Builder builderWithAllAreas(int intensity) {
    Builder b = emptyBuilder();
    for (const int area : kFaceShapeAreaList) b.setAreaIntensity(area, intensity);
    return b;
}

// Sends a single face in the first position. The box defaults to a valid one because the face-slim
// entry needs a box height.
void updateOne(Builder& b, const Face106& face, const std::string& box = syntheticBox()) {
    b.updateLandmarks(test::landmarksOf(landmarkText(face), "", box, ""));
}

TEST(FaceShapeStyle, StyledIntensityAddsThePresetShareOfTheLevel) {
    struct Case {
        const char* name;
        int style;
        int level;
        int area;
        int own;  // 0: the area stays off
        int expected;
    };
    // The result is the own intensity plus a percentage of the level. In style 0 eye enlarging
    // gets 50 %: 30 + 25 = 55, and the contour 30 %: 30 + 15 = 45. Styles 3 and -1 add nothing,
    // and a sum beyond the int range stops at 2147483647.
    const Case cases[] = {
        {"style0_eye_enlarge", 0, 50, kEyeEnlarge, 30, 55},
        {"style0_contour", 0, 50, kFaceContour, 30, 45},
        {"style1_brow_full_level", 1, 100, kEyebrowPosition, 20, 30},
        {"style2_area_not_in_preset", 2, 80, kChin, 40, 40},
        {"share_truncates", 0, 33, kEyeTail, 10, 19},  // 30 % of 33 is 9.9
        {"style3_own_only", 3, 100, kEyeEnlarge, 30, 30},
        {"style_minus1_own_only", -1, 100, kEyeEnlarge, 30, 30},
        {"inactive_area_gets_share", 0, 50, kEyeEnlarge, 0, 25},
        {"huge_level_saturates", 0, 2147483647, kEyeEnlarge, 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b = emptyBuilder();
        // The area is already off in an empty builder, so an own intensity of 0 needs no call.
        if (c.own != 0) b.setAreaIntensity(c.area, c.own);
        b.setStyle(c.style, c.level);
        EXPECT_EQ(b.styledIntensity(c.style, c.area), c.expected);
        // styledIntensity computes the sum whether or not the area is on, while appliedIntensity
        // gives 0 for an inactive one. In "inactive_area_gets_share" the first returns 25 and the
        // second 0.
        EXPECT_EQ(b.appliedIntensity(c.area), c.own != 0 ? static_cast<float>(c.expected) : 0.0f);
        EXPECT_EQ(b.isActive(c.area), c.own != 0);
    }
}

TEST(FaceShapeStyle, AreaIntensityZeroSwitchesOffAndRepeatsReplace) {
    // Built directly, not through emptyBuilder, because the areas that are on at the start are
    // part of what is checked.
    Builder b;
    EXPECT_TRUE(b.isActive(kEyeEnlarge));  // a default area
    b.setAreaIntensity(kChin, 0);          // not active: nothing happens
    EXPECT_FALSE(b.isActive(kChin));
    b.setAreaIntensity(kEyeEnlarge, 30);
    // The second call must replace the first: 30 + 25 = 55, where adding up would give 60 + 25 =
    // 85.
    b.setAreaIntensity(kEyeEnlarge, 30);
    EXPECT_EQ(b.appliedIntensity(kEyeEnlarge), 55.0f);  // style 0 at level 50 from the start
    // A style change alone recomputes areas that are already on; the own intensity of 30 is kept
    // and the share of 25 goes away.
    b.setStyle(3, 50);
    EXPECT_EQ(b.appliedIntensity(kEyeEnlarge), 30.0f);
    b.setAreaIntensity(kEyeEnlarge, 0);
    EXPECT_FALSE(b.isActive(kEyeEnlarge));
    EXPECT_EQ(b.appliedIntensity(kEyeEnlarge), 0.0f);
}

TEST(FaceShapePinch, ContourPullsEachPointTowardsTheNoseByItsWeight) {
    Builder b = emptyBuilder();
    b.setStyle(0, 50);
    b.setAreaIntensity(kFaceContour, 30);  // 30 + 15 from the style = 45
    const Face106 face = syntheticFace106();
    updateOne(b, face);
    const struct {
        int point;
        float weight;
    } pulled[] = {{5, 0.5f}, {9, 0.5f}, {13, 0.5f}, {15, 0.15f}, {17, 0.15f}, {19, 0.5f}, {23, 0.5f}, {27, 0.5f}};
    // Point 53 is the centre of the pull. It is read from the original points, so the expected
    // values do not depend on the pinch itself.
    const auto centre = b.original(0, 53);
    bool moved[106] = {};
    for (const auto& p : pulled) {
        SCOPED_TRACE(p.point);
        moved[p.point] = true;
        const auto o = b.original(0, p.point);
        const auto q = b.pinched(0, p.point);
        // Weight 0.15 gives 45 * 0.0001 * 0.15, or 0.0675 % of the way to the centre.
        const float f = 45.0f * 0.0001f * p.weight;  // 0.225 % for weight 0.5
        // Coordinates are pixels divided by 240, so a tolerance of 1e-7 is about 0.000024 pixel.
        EXPECT_NEAR(q.x, o.x - (o.x - centre.x) * f, 1e-7);
        EXPECT_NEAR(q.y, o.y - (o.y - centre.y) * f, 1e-7);
    }
    // Points without a weight must come through unchanged to the bit, hence the exact comparison;
    // a pull that leaked onto a neighbour would show here.
    for (int j = 0; j < 106; ++j) {
        if (moved[j]) continue;
        EXPECT_EQ(b.pinched(0, j).x, b.original(0, j).x) << j;
        EXPECT_EQ(b.pinched(0, j).y, b.original(0, j).y) << j;
    }
}

TEST(FaceShapePinch, NoseWingPushesEachWingPointAlongTheEyeLineByItsWeight) {
    Builder b = emptyBuilder();
    b.setStyle(3, 0);  // the area's own intensity
    b.setAreaIntensity(kNoseWing, 50);
    updateOne(b, syntheticFace106());
    // The pupil distance comes from the builder, in the same divided units as the points, and
    // exists only once an update has measured the face.
    const float pd = b.measure(0).pupilDist;
    const struct {
        int point;
        float weight;
    } pushed[] = {{56, 0.6f}, {57, 1.0f}, {58, 0.3f}, {62, -0.3f}, {63, -1.0f}, {64, -0.6f}};
    for (const auto& p : pushed) {
        SCOPED_TRACE(p.point);
        // Left wing points move right, right ones left: 1 % of the pupil distance at weight 1.
        EXPECT_NEAR(b.pinched(0, p.point).x, b.original(0, p.point).x - pd * p.weight * 50.0f * 0.0002f, 1e-7);
        // The eye line of this face is level, so a push along it has no vertical part.
        EXPECT_EQ(b.pinched(0, p.point).y, b.original(0, p.point).y);
    }
}

// A new program's default areas are on; once a style without a share is set
// each applies its own default intensity.
TEST(FaceShapeStyle, DefaultAreasApplyTheirOwnIntensity) {
    Builder b;
    b.setStyle(3, 0);
    const struct {
        int area;
        float intensity;
    } defaults[] = {{kFaceSlim, 50}, {kEyeEnlarge, 50}, {kNoseWing, 10},  {kNoseSlim, 50},
                    {kNoseTip, 50},  {kNoseBase, 50},   {kMouthSize, 20}, {kMouthSmile, 30}};
    for (const auto& d : defaults) EXPECT_EQ(b.appliedIntensity(d.area), d.intensity) << d.area;
}

TEST(FaceShapePinch, ParsesPointsDividedByTheSmallerSide) {
    Builder b = emptyBuilder();
    // Three numbers are one and a half points: point 1 gets its x from the 30 and keeps 0 for y.
    b.updateLandmarks(test::landmarksOf("10 20 30", "", "", ""));
    EXPECT_EQ(b.faceCount(), 1);
    EXPECT_FLOAT_EQ(b.original(0, 0).x, 10.0f / 240.0f);
    EXPECT_FLOAT_EQ(b.original(0, 0).y, 20.0f / 240.0f);
    EXPECT_FLOAT_EQ(b.original(0, 1).x, 30.0f / 240.0f);
    EXPECT_EQ(b.original(0, 1).y, 0.0f);
    // Malformed texts keep the numbers before the fault and never throw.
    for (const char* text : {"10  20 30", "10 abc 30", " 10 20", "10 20 1e999"}) {
        SCOPED_TRACE(text);
        // The box text has a double space as well, so both the point reader and the box reader
        // meet a malformed input in the same update.
        EXPECT_NO_THROW(b.updateLandmarks(test::landmarksOf(text, "", "1  2 3 4", "")));
    }
    b.updateLandmarks(test::landmarksOf("10  20 30", "", "", ""));
    // Reading stops at the double space: the 10 is kept, and y is 0, not 20 / 240 as after the
    // first update, so no value of an earlier text remains.
    EXPECT_FLOAT_EQ(b.original(0, 0).x, 10.0f / 240.0f);
    EXPECT_EQ(b.original(0, 0).y, 0.0f);
}

void expectFiniteEntries(const Builder::WarpEntries& e) {
    // The loops cover the whole arrays, unused places included, so a NaN or infinity left behind
    // by a skipped entry is found too. The last check needs count, because just the first factor
    // of each triple in use has to be positive.
    for (float v : e.coord) ASSERT_TRUE(std::isfinite(v));
    for (float v : e.delta) ASSERT_TRUE(std::isfinite(v));
    for (float v : e.scale) ASSERT_TRUE(std::isfinite(v));
    for (float v : e.ratio) ASSERT_TRUE(std::isfinite(v));
    for (float v : e.factor) ASSERT_TRUE(std::isfinite(v));
    for (int i = 0; i < e.count; ++i) ASSERT_GT(e.factor[3 * i], 0.0f) << i;
}

TEST(FaceShapeEntries, CountsFollowTheActiveAreas) {
    const Face106 face = syntheticFace106();
    const Face106 second = test::moved(face, 0.8f, 20.0f, 10.0f);

    Builder none = emptyBuilder();
    updateOne(none, face);
    EXPECT_EQ(none.entries(0).count, 0);

    // Defaults before any style or intensity call: every applied intensity is
    // 0, so nothing moves and only the area entries of 100, 200, 304, 305,
    // 306 and 400 remain, all with scale 0.
    Builder defaults;
    defaults.setFrameSize(kWidth, kHeight);
    updateOne(defaults, face);
    EXPECT_EQ(defaults.entries(0).count, 1 + 2 + 4 + 1 + 1 + 1);
    // 90 is the full number of entries for one face, 42 from landmarks and 48 from areas, so the
    // zero check runs on past the 10 entries in use.
    for (int i = 0; i < 90; ++i) EXPECT_EQ(defaults.entries(0).scale[i], 0.0f) << i;
    defaults.updateLandmarks(test::landmarksOf(landmarkText(face), "", "", ""));  // boxes of the last update stay
    EXPECT_EQ(defaults.entries(0).count, 10);
    Builder noBox;
    // A fresh builder is needed here, since the earlier one would still hold the box of its
    // previous update.
    noBox.setFrameSize(kWidth, kHeight);
    noBox.updateLandmarks(test::landmarksOf(landmarkText(face), "", "", ""));
    EXPECT_EQ(noBox.entries(0).count, 9);  // no box height: no face-slim entry

    // Every area on, two faces: 42 landmark and 48 area entries each, and the
    // counts stay put from frame to frame.
    Builder all = builderWithAllAreas(60);
    for (int frame = 0; frame < 3; ++frame) {
        all.updateLandmarks(
            test::landmarksOf(landmarkText(face), landmarkText(second), syntheticBox(), syntheticBox()));
        ASSERT_EQ(all.faceCount(), 2);
        // The face-slim entry goes to the larger face alone, so the other has 89. Adding 1 for
        // that face lets both be compared with 90 without fixing here which is larger.
        EXPECT_EQ(all.entries(0).count + (all.largerFace() == 0 ? 0 : 1), 90) << frame;
        EXPECT_EQ(all.entries(1).count + (all.largerFace() == 1 ? 0 : 1), 90) << frame;
        expectFiniteEntries(all.entries(0));
        expectFiniteEntries(all.entries(1));
    }
    all.updateLandmarks(test::landmarksOf(landmarkText(face), "", syntheticBox(), ""));
    EXPECT_EQ(all.faceCount(), 1);
    EXPECT_EQ(all.entries(0).count, 90);
    // When the second face disappears its entries must go as well, or the warp of the previous
    // frame would continue for a face that has left.
    EXPECT_EQ(all.entries(1).count, 0);
}

TEST(FaceShapeEntries, LargerFaceComparesBoxAreasWithoutOverflow) {
    struct Case {
        const char* name;
        std::string box0;
        std::string box1;
        int expected;
    };
    using test::boxText;
    // With equal areas, 100 against 100, the first face wins. In the last case the width alone,
    // 4294967294, does not fit a 32-bit int, so the subtraction needs the wider type and not just
    // the product.
    const Case cases[] = {
        {"one_box", syntheticBox(), "", 0},
        {"second_larger", boxText(0, 0, 10, 10), boxText(0, 0, 11, 10), 1},
        {"equal", boxText(0, 0, 10, 10), boxText(5, 5, 15, 15), 0},
        {"first_larger", boxText(0, 0, 20, 20), boxText(0, 0, 10, 10), 0},
        // Products beyond 32 bits: 2.5e9 against 2.4e9.
        {"wide_boxes", boxText(0, 0, 50000, 50000), boxText(0, 0, 40000, 60000), 0},
        {"extreme_coordinates", boxText(-2147483647, 0, 2147483647, 1), boxText(0, 0, 3, 3), 0},
    };
    const Face106 face = syntheticFace106();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Builder b = emptyBuilder();
        // With face slimming as the one active area, the entry count of a face shows directly
        // whether it was picked as the larger one.
        b.setAreaIntensity(kFaceSlim, 50);
        b.updateLandmarks(test::landmarksOf(landmarkText(face), landmarkText(face), c.box0, c.box1));
        EXPECT_EQ(b.largerFace(), c.expected);
        // Only the larger face gets the face-slim entry.
        EXPECT_EQ(b.entries(c.expected).count, 1);
        EXPECT_EQ(b.entries(1 - c.expected).count, 0);
    }
}

TEST(FaceShapeEntries, LoneSecondFaceIsTheOnlyFace) {
    const Face106 face = syntheticFace106();
    Builder b = emptyBuilder();
    b.setAreaIntensity(kFaceSlim, 50);
    b.setAreaIntensity(kEyeEnlarge, 50);
    // Text and box both arrive in the second position, and the builder has to move them together
    // to index 0; a box left behind would cost the face-slim entry.
    b.updateLandmarks(test::landmarksOf("", landmarkText(face), "", syntheticBox()));
    ASSERT_EQ(b.faceCount(), 1);
    EXPECT_FLOAT_EQ(b.original(0, 104).x, 121.0f / 240.0f);
    EXPECT_EQ(b.largerFace(), 0);
    // One entry for face slimming and two for eye enlarging, one per eye.
    EXPECT_EQ(b.entries(0).count, 3);
    EXPECT_EQ(b.entries(1).count, 0);
}

TEST(FaceShapeEntries, DegenerateMeasuresSkipOnlyTheEntriesTheyBreak) {
    struct Case {
        const char* name;
        std::function<void(Face106&)> change;
        int expected;
    };
    // Each case makes two points coincide so that one measure becomes 0. Both eyes closed cost
    // four entries, 90 - 4 = 86, one closed eye costs one, and a closed mouth two. Coinciding
    // pupils leave none, as the pupil distance underlies all the entries.
    const Case cases[] = {
        {"open_face", [](Face106&) {}, 90},
        // Eye enlarging (two) and both pupil moves divide by the eye height.
        {"both_eyes_closed",
         [](Face106& f) {
             f[68] = f[72];
             f[77] = f[81];
         },
         86},
        {"one_eye_closed", [](Face106& f) { f[68] = f[72]; }, 89},
        // Mouth size and position divide by the lip height.
        {"mouth_closed", [](Face106& f) { f[87] = f[93]; }, 88},
        {"pupils_coincide", [](Face106& f) { f[105] = f[104]; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face106 face = syntheticFace106();
        // The change has to come before updateOne, which writes the points out as text; a later
        // change would not reach the builder.
        c.change(face);
        Builder b = builderWithAllAreas(60);
        updateOne(b, face);
        EXPECT_EQ(b.entries(0).count, c.expected);
        expectFiniteEntries(b.entries(0));
    }
}

TEST(FaceShapeEntries, CustomFactorIsSharedByEveryProgram) {
    const Face106 face = syntheticFace106();
    Builder a = emptyBuilder();
    a.setAreaIntensity(kEyeEnlarge, 40);
    a.setAreaIntensity(kFaceSlim, 40);
    updateOne(a, face);
    // With these two areas on, place 0 holds the face-slim entry and place 1 the first of the eye
    // entries.
    const float eyeBefore = a.entries(0).scale[1];
    const float faceBefore = a.entries(0).scale[0];
    setFaceShapeCustomFactor(kCustomEye, 2.0f);
    setFaceShapeCustomFactor(9, 5.0f);  // no such group
    // The copy keeps the intensities of the first builder, so after its own update a difference in
    // scale can come from the custom factor alone.
    Builder other = a;
    updateOne(other, face);
    // Set back before the checks because the factor applies to later builders too, including those
    // of other tests.
    setFaceShapeCustomFactor(kCustomEye, 1.0f);
    // Doubling is exact in binary floating point, so equality can be asked for. The face-slim
    // scale must not change at all, because the factor is bound to its group.
    EXPECT_EQ(other.entries(0).scale[1], 2.0f * eyeBefore);
    EXPECT_EQ(other.entries(0).scale[0], faceBefore);
}

// For each area alone: the content at a probe point moves the expected way,
// that is the input is read from the opposite side (motion . direction < 0).
// Where the output shows the input point `target`: the pixel q whose reading
// q + motion(q) lands on it (the warp is mild, so the iteration converges).
face_shape_test::Motion shownAt(const Builder& b, test::FacePoint target) {
    double qx = target.x;
    double qy = target.y;
    // Solves q = target - motion(q) by repeated substitution, starting at the target. The number
    // of rounds is fixed and convergence is not tested, so the result holds only for warps whose
    // motion changes slowly from pixel to pixel.
    for (int i = 0; i < 100; ++i) {
        const auto m = face_shape_test::motionAt(b, 0, qx, qy);
        qx = target.x - m.x;
        qy = target.y - m.y;
    }
    return {qx, qy};
}

// Big eyes at full strength on a real face at 720p: each eye opening (corner
// to corner) shows at least 10 % wider, and along the line through the pupils
// the picture stays in order (no fold at the edge of the enlarged region).
TEST(FaceShapeEntries, BigEyesAtFullStrengthWidensTheEyesWithoutFolding) {
    const Face106 face = test::portraitFace720();
    Builder b;
    b.setFrameSize(1280, 720);
    // Leaves eye enlarging as the sole source of motion once it is switched on below, which the
    // count of 2 confirms.
    for (const auto& [area, value] : faceShapeDefaultAreas()) b.setAreaIntensity(area, 0);
    b.setStyle(3, 0);  // the area's own strength, no style share
    b.setAreaIntensity(kEyeEnlarge, 100);
    b.updateLandmarks(test::landmarksOf(landmarkText(face), "", "", ""));
    ASSERT_EQ(b.entries(0).count, 2);
    ASSERT_EQ(b.appliedIntensity(kEyeEnlarge), 100.0f);
    for (const auto& [inner, outer] : {std::pair{66, 70}, std::pair{75, 79}}) {
        SCOPED_TRACE(inner);
        // Both corners are traced to where the output shows them, so the widths compared are those
        // a viewer sees, not distances between input points.
        const auto a = shownAt(b, face[inner]);
        const auto c = shownAt(b, face[outer]);
        const double before = std::hypot(face[outer].x - face[inner].x, face[outer].y - face[inner].y);
        const double after = std::hypot(c.x - a.x, c.y - a.y);
        // For an eye 40 pixels wide the gain has to lie between 4 and 6.4 pixels.
        EXPECT_GE(after - before, 0.10 * before);
        EXPECT_LE(after - before, 0.16 * before) << "a grotesque eye is no aim either";
    }
    const test::FacePoint left = face[104];
    const test::FacePoint right = face[105];
    const double pd = std::hypot(right.x - left.x, right.y - left.y);
    double slowest = 1.0;
    // t is 0 at the left pupil and 1 at the right one. Running from -1 to 2 takes in a full pupil
    // distance beyond either eye, and with it the outer edges of the enlarged regions.
    for (double t = -1.0; t < 2.0; t += 0.01) {
        const double x0 = left.x + t * (right.x - left.x);
        const double y0 = left.y + t * (right.y - left.y);
        const double x1 = x0 + 0.01 * (right.x - left.x);
        const double y1 = y0 + 0.01 * (right.y - left.y);
        const auto m0 = face_shape_test::motionAt(b, 0, x0, y0);
        const auto m1 = face_shape_test::motionAt(b, 0, x1, y1);
        // The step of the reading position projected onto the pupil line, divided by the same
        // projection of the output step. Without motion it is 1; below 1 the picture is stretched,
        // and a negative value would mean that it runs backwards, a fold.
        const double along =
            ((x1 + m1.x - x0 - m0.x) * (right.x - left.x) + (y1 + m1.y - y0 - m0.y) * (right.y - left.y)) /
            (pd * pd * 0.01);
        slowest = std::min(slowest, along);
    }
    EXPECT_GT(slowest, 0.5) << "the reading position must advance with the output pixel";
}

TEST(FaceShapeEntries, EveryAreaMovesContentTheExpectedWay) {
    using P = test::FacePoint;
    const Face106 f = syntheticFace106();
    // The vector is not scaled to unit length; the check divides by the length of the direction,
    // so only where it points matters.
    const auto towards = [](P from, P to) { return P{to.x - from.x, to.y - from.y}; };
    const auto at = [](P p, float dx, float dy) { return P{p.x + dx, p.y + dy}; };
    const auto mid = [](P a, P b) { return P{0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}; };
    const P right{1, 0};
    const P left{-1, 0};
    const P down{0, 1};
    const P up{0, -1};
    const P mouth = mid(f[98], f[102]);
    struct Case {
        int area;
        P probe;
        P direction;  // where the probe's content goes
    };
    // Probes sit where the area alone has a clear effect. Several are a few pixels off a landmark,
    // such as 3 to the right of the pupil for the eye distance, and the forehead and brow probes
    // are plain positions in the frame.
    const Case cases[] = {
        {kFaceSlim, f[4], towards(f[4], f[51])},
        {kForehead, at(P{160, -14.5f}, 0, 20), down},
        {kFaceContour, f[9], towards(f[9], f[53])},
        {kFaceLength, f[16], down},
        {kFaceWidth, f[6], right},
        {kCheekbone, f[2], right},
        {kCheek, f[8], towards(f[8], f[54])},
        {kMandible, f[12], towards(f[12], f[54])},
        {kChin, f[16], up},
        {kEyeEnlarge, f[66], towards(f[104], f[66])},
        {kEyeDistance, at(f[104], 3, 0), right},
        {kEyeHeight, f[68], down},
        {kEyeTail, f[66], P{-1, 1}},
        {kEyeRound, f[68], up},
        {kEyeInnerCorner, f[70], towards(f[104], f[70])},
        {kEyeOuterCorner, f[66], towards(f[104], f[66])},
        {kNoseLength, at(f[53], 0, 3), down},
        {kNoseWidth, f[56], right},
        {kNoseWing, f[57], right},
        {kNoseBridge, at(f[51], 10, 0), left},
        {kNoseSlim, f[56], right},
        {kNoseTip, at(f[54], 5, 0), left},
        {kNoseBase, at(f[53], 4, 0), left},
        {kMouthSize, f[84], towards(f[84], mouth)},
        {kMouthPosition, at(mouth, 0, 3), up},
        {kMouthSmile, f[84], up},
        {kMouthLip, f[86], up},
        {kEyebrowPosition, P{125, 63.5f}, up},
        {kEyebrowThickness, P{130, 59.5f}, up},
    };
    // An area added to the list without a case here stops the build. Just the number is compared,
    // so a repeated area would pass while another is left out.
    static_assert(std::size(cases) == kFaceShapeAreaList.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        Builder b = emptyBuilder();
        b.setAreaIntensity(c.area, 80);
        updateOne(b, f);
        // Without an entry there is no motion to judge, so the test stops here with a clear
        // message.
        ASSERT_GT(b.entries(0).count, 0);
        const auto m = face_shape_test::motionAt(b, 0, c.probe.x, c.probe.y);
        const double len = std::hypot(c.direction.x, c.direction.y);
        // Motion points from the output pixel to the input it reads, so the sign is turned: a
        // motion of (-2, 0) with a direction to the right gives 2, content moved right by two
        // pixels.
        const double along = -(m.x * c.direction.x + m.y * c.direction.y) / len;
        // The floor of 0.01 pixel rules out a motion that is mere rounding. The check after it
        // needs at least half the motion to lie along the direction, which allows a deviation of
        // less than 60 degrees.
        EXPECT_GT(along, 0.01) << "motion " << m.x << ", " << m.y;
        // Mostly along the expected direction, not sideways.
        EXPECT_GT(along, 0.5 * std::hypot(m.x, m.y));
    }
}

}  // namespace
}  // namespace qel::video
