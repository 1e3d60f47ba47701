// Association of point lists to tracks, the dead-zone low-pass filter and the
// dead-zone tables.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "landmark_tracker.h"

namespace {

using namespace qel::face;
using Lists = std::vector<std::vector<float>>;

// A constant in place of a real clock, so the timestamp stored in a track can be compared exactly.
uint32_t fixedClock() { return 1234; }

// A square face of side pixels at (x, y): its corners and centre, repeated to
// the tracker's list length.
std::vector<float> face(float x, float y, float side, size_t values = 212) {
    // Five x, y pairs. Ten is even, so repeating them with i % 10 keeps x at even and y at odd
    // indices for any length, and the first four pairs already span the full box.
    const float base[] = {x, y, x + side, y, x, y + side, x + side, y + side, x + side / 2, y + side / 2};
    std::vector<float> list(values);
    for (size_t i = 0; i < values; ++i) list[i] = base[i % 10];
    return list;
}

// The list is taken by value, so the caller's list stays as it was. Its length has to be even,
// since each step also writes list[i + 1].
std::vector<float> shifted(std::vector<float> list, float dx, float dy) {
    for (size_t i = 0; i < list.size(); i += 2) {
        list[i] += dx;
        list[i + 1] += dy;
    }
    return list;
}

// The 106-point tracker as the landmark detector builds it.
LandmarkTracker pointTracker() { return LandmarkTracker(0.1f, 0.5f, 0.8f, 2.0f, 0.05f, 0.03f, 0.9f, &fixedClock); }

float alpha(float cutoff) {
    const float w = static_cast<float>(2.0 * std::numbers::pi * cutoff);
    return w / (w + 1.0f);
}

TEST(LandmarkTracker, NewListsOpenTracksAndComeBackRaw) {
    LandmarkTracker tracker = pointTracker();
    Lists lists = {face(100, 100, 200), face(600, 100, 200)};
    // update works in place and overwrites its argument, so the input has to be copied beforehand.
    const Lists raw = lists;
    tracker.update(&lists, kTrackPointMode);
    EXPECT_EQ(lists, raw);
    ASSERT_EQ(tracker.tracks().size(), 2u);
    EXPECT_EQ(tracker.tracks()[1].value(), raw[1]);
    EXPECT_EQ(tracker.tracks()[0].timestamp(), 1234u);
}

TEST(LandmarkTracker, MovesInsideTheDeadZoneAreHeld) {
    LandmarkTracker tracker = pointTracker();
    // 720 selects a frame dead zone of 3.5 pixels, and a shift by 1, 1 is about 1.4 pixels long.
    // The old position then comes back bit for bit, not merely close to it.
    tracker.setFrameSize(720);
    Lists lists = {face(100, 100, 200)};
    tracker.update(&lists, kTrackPointMode);
    Lists moved = {shifted(face(100, 100, 200), 1.0f, 1.0f)};
    tracker.update(&moved, kTrackPointMode);
    EXPECT_EQ(moved[0], face(100, 100, 200));
}

TEST(LandmarkTracker, StrongOverlapFiltersTowardsTheNewValues) {
    LandmarkTracker tracker = pointTracker();
    tracker.setFrameSize(720);
    Lists lists = {face(100, 100, 200)};
    tracker.update(&lists, kTrackPointMode);
    // 50 pixels right: IoU 150 x 200 / (2 x 40000 - 30000) = 0.6.
    Lists moved = {shifted(face(100, 100, 200), 50.0f, 0.0f)};
    tracker.update(&moved, kTrackPointMode);
    // The derivative is smoothed first, starting from zero: d = 0.85 x 50 = 42.5. It then raises
    // the cutoff to 0.05 + 0.03 x 42.5 = 1.32, which gives a = 0.89, so an x of 100 moves to about
    // 144.6 on its way to 150. Fast motion therefore lags little, while slow motion is smoothed
    // hard.
    const float ad = alpha(0.9f);
    const float d = ad * 50.0f;
    const float a = alpha(0.05f + 0.03f * d);
    const std::vector<float> before = face(100, 100, 200);
    for (size_t i = 0; i < before.size(); ++i) {
        // The y values did not move, so their derivative is 0 and they have to stay exactly as
        // they were.
        const float expected = i % 2 == 0 ? (1.0f - a) * before[i] + a * (before[i] + 50.0f) : before[i];
        ASSERT_EQ(moved[0][i], expected) << i;
    }
    // The track keeps the filtered list and not the raw one, so the next frame is measured from
    // what was last returned.
    EXPECT_EQ(tracker.tracks()[0].value(), moved[0]);
    EXPECT_EQ(tracker.tracks()[0].derivative()[0], d);
    EXPECT_EQ(tracker.tracks()[0].derivative()[1], 0.0f);
}

// Between the two overlap limits the list still belongs to the track, but the jump is too large to
// smooth: the values pass through raw and the number of tracks stays at one.
TEST(LandmarkTracker, WeakOverlapRestartsTheTrack) {
    LandmarkTracker tracker = pointTracker();
    Lists lists = {face(100, 100, 200)};
    tracker.update(&lists, kTrackPointMode);
    // 107.7 right: IoU 92.3 / 307.7 = 0.3.
    const std::vector<float> far = shifted(face(100, 100, 200), 107.7f, 0.0f);
    Lists moved = {far};
    tracker.update(&moved, kTrackPointMode);
    EXPECT_EQ(moved[0], far);
    ASSERT_EQ(tracker.tracks().size(), 1u);
    EXPECT_EQ(tracker.tracks()[0].value(), far);
}

TEST(LandmarkTracker, TracksWithoutListsAreDroppedAndNewFacesOpenTracks) {
    LandmarkTracker tracker = pointTracker();
    Lists lists = {face(100, 100, 200), face(600, 100, 200)};
    tracker.update(&lists, kTrackPointMode);
    // Only the second face returns. It has to find its track at index 1, and the track of the
    // first face has to go, so the survivor ends up at index 0.
    Lists one = {face(600, 100, 200)};
    tracker.update(&one, kTrackPointMode);
    ASSERT_EQ(tracker.tracks().size(), 1u);
    EXPECT_EQ(tracker.tracks()[0].value(), face(600, 100, 200));

    // An overlap of 0.1 (in floats, the nearest the shift gives) opens a new
    // track: two 100 x 100 boxes shifted by 9/11 of their side share 1/11 of
    // their union.
    Lists apart = {face(0, 0, 100, 212)};
    LandmarkTracker fresh = pointTracker();
    fresh.update(&apart, kTrackPointMode);
    Lists tenth = {shifted(face(0, 0, 100, 212), 100.0f * 9.0f / 11.0f, 0.0f)};
    const float overlap = boxIoU(boxOfPoints(apart[0]).data(), boxOfPoints(tenth[0]).data());
    // Together the two checks pin the overlap just under 0.1, so the update that follows tests the
    // limit itself and not some value well below it.
    ASSERT_LE(overlap, 0.1f);
    ASSERT_GT(overlap, 0.0999f);
    fresh.update(&tenth, kTrackPointMode);
    // A new track is appended, which is why the last one is examined.
    EXPECT_EQ(fresh.tracks().back().value(), tenth[0]);
    EXPECT_EQ(tenth[0], shifted(face(0, 0, 100, 212), 100.0f * 9.0f / 11.0f, 0.0f));

    Lists nothing;
    // An empty frame still has to be passed to update: that call is what drops the remaining
    // tracks.
    tracker.update(&nothing, kTrackPointMode);
    EXPECT_TRUE(tracker.tracks().empty());
}

TEST(LandmarkTracker, ListOfAnotherLengthRestartsWithAZeroDerivative) {
    LandmarkTracker tracker = pointTracker();
    Lists lists = {face(100, 100, 200)};
    tracker.update(&lists, kTrackPointMode);
    Lists moved = {shifted(face(100, 100, 200), 50.0f, 0.0f)};
    // This step leaves a derivative other than zero in the track, without which the zero check
    // below would prove nothing.
    tracker.update(&moved, kTrackPointMode);
    // The filtered x stands near 144.6 and the new one at 160, an overlap of about 0.86. That is
    // well inside the smoothing range, so the changed length alone causes the restart.
    const std::vector<float> longer = shifted(face(100, 100, 200, 348), 60.0f, 0.0f);
    Lists other = {longer};
    tracker.update(&other, kTrackPointMode);
    EXPECT_EQ(other[0], longer);
    ASSERT_EQ(tracker.tracks().size(), 1u);
    EXPECT_EQ(tracker.tracks()[0].value(), longer);
    EXPECT_EQ(tracker.tracks()[0].derivative(), std::vector<float>(348, 0.0f));
    // And smooths from there on.
    Lists again = {shifted(longer, 0.5f, 0.0f)};
    tracker.update(&again, kTrackPointMode);
    EXPECT_EQ(again[0], longer);
}

TEST(LandmarkTracker, LeadingValuesUseTheFaceDeadZone) {
    // The 174-point tracker: its first 52 values follow the face size.
    LandmarkTracker tracker(0.1f, 0.5f, 0.8f, 1.0f, 0.15f, 0.03f, 0.9f, &fixedClock);
    std::vector<int> leading(52);
    for (int i = 0; i < 52; ++i) leading[i] = i;
    // Set before the first update, and the track opened by that update carries the 52 indices.
    // They are indices of values and not of points, so they cover 26 x, y pairs.
    tracker.setLeadingIndices(leading);
    tracker.setFrameSizeScaled(640, 0.5f);  // frame zone 1.0
    Lists lists = {face(100, 100, 420, 348)};
    tracker.update(&lists, kTrackPointMode);
    ASSERT_EQ(tracker.tracks()[0].leadingIndices().size(), 52u);
    EXPECT_EQ(tracker.tracks()[0].faceDeadZone(), 1.0f) << "defined before the first update";
    // 2.5 pixels: inside the face zone of a 420-pixel face (3.0), outside 1.0.
    Lists moved = {shifted(face(100, 100, 420, 348), 2.5f, 0.0f)};
    tracker.update(&moved, kTrackPointMode);
    // The face zone is worked out from the box when an existing track is updated: a track that has
    // just been opened still shows the frame zone, 1.0.
    EXPECT_EQ(tracker.tracks()[0].faceDeadZone(), 3.0f);
    EXPECT_EQ(moved[0][0], 100.0f);
    EXPECT_EQ(moved[0][50], face(100, 100, 420, 348)[50]);
    // Index 52 is the first value outside the leading set. The shift is horizontal, so only even
    // indices can show a difference: 0 and 50 are held by the zone of 3.0, while 52 exceeds 1.0
    // and moves.
    EXPECT_NE(moved[0][52], face(100, 100, 420, 348)[52]);
}

TEST(LandmarkTracker, BoxModeComparesTheFirstFourValues) {
    LandmarkTracker tracker = pointTracker();
    Lists boxes = {{0, 0, 100, 100}};
    tracker.update(&boxes, kTrackBoxMode);
    Lists moved = {{20, 0, 120, 100}};  // IoU 8000 / 12000
    tracker.update(&moved, kTrackBoxMode);
    // The overlap of 0.67 is in the smoothing range, so the left edge must lie strictly between
    // the old 0 and the new 20.
    EXPECT_NE(moved[0][0], 20.0f);
    EXPECT_GT(moved[0][0], 0.0f);
    ASSERT_EQ(tracker.tracks().size(), 1u);
}

TEST(DeadZones, Tables) {
    struct Case {
        const char* name;
        float actual, expected;
    };
    // The upper limits are inclusive: 720 still gives 3.5 and 721 gives 6.5. The face zone goes by
    // the shorter side, cut to a whole number, so 450.9 counts as 450 and 600.5 as 600. NaN and
    // sizes beyond the range of int have to give the largest zone, and a negative side the
    // smallest.
    const Case cases[] = {
        {"frame 720", frameDeadZoneFor(720), 3.5f},
        {"frame 721", frameDeadZoneFor(721), 6.5f},
        {"frame 1080", frameDeadZoneFor(1080), 6.5f},
        {"frame 1081", frameDeadZoneFor(1081), 8.0f},
        {"scaled 640", frameDeadZoneScaledFor(640, 0.5f), 1.0f},
        {"scaled 720", frameDeadZoneScaledFor(720, 0.5f), 2.0f},
        {"scaled 1080", frameDeadZoneScaledFor(1080, 0.5f), 2.25f},
        {"scaled 1081", frameDeadZoneScaledFor(1081, 0.5f), 4.0f},
        {"face 300", faceDeadZoneForBox({0, 0, 300, 400}), 2.0f},
        {"face 301", faceDeadZoneForBox({0, 0, 301, 400}), 2.5f},
        {"face 450.9 truncates", faceDeadZoneForBox({0, 0, 450.9f, 800}), 3.0f},
        {"face 600", faceDeadZoneForBox({0, 0, 700, 600}), 18.5f},
        {"face 600.5 truncates", faceDeadZoneForBox({0, 0, 700, 600.5f}), 18.5f},
        {"face 601", faceDeadZoneForBox({0, 0, 601, 900}), 20.0f},
        {"face NaN", faceDeadZoneForBox({0, 0, std::nanf(""), 900}), 20.0f},
        {"face huge", faceDeadZoneForBox({0, 0, 3e30f, 3e30f}), 20.0f},
        {"face inverted", faceDeadZoneForBox({0, 0, -3e30f, 10}), 2.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    LandmarkTracker tracker = pointTracker();
    Lists lists = {face(0, 0, 50)};
    tracker.update(&lists, kTrackPointMode);
    // Called after the track was opened, to show that a new frame size also reaches the existing
    // tracks.
    tracker.setFrameSize(1081);
    EXPECT_EQ(tracker.tracks()[0].frameDeadZone(), 8.0f);
}

TEST(BoxIoU, ContinuousBoxes) {
    struct Case {
        const char* name;
        float a[4], b[4];
        float iou;
    };
    // Widths are plain differences with no extra pixel, so boxes that share an edge overlap by 0.
    // Shifted by half, they share 50 of 100 + 100 - 50 = 150. Two boxes of no area would divide 0
    // by 0, and the result has to be 0, not NaN.
    const Case cases[] = {{"touching edges", {0, 0, 10, 10}, {10, 0, 20, 10}, 0.0f},
                          {"apart", {0, 0, 10, 10}, {11, 0, 20, 10}, 0.0f},
                          {"half shifted", {0, 0, 10, 10}, {5, 0, 15, 10}, 50.0f / 150.0f},
                          {"zero area", {5, 5, 5, 5}, {5, 5, 5, 5}, 0.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(boxIoU(c.a, c.b), c.iou) << c.name;
}

}  // namespace
