// The record a landmark update is read into, once, for every face effect.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_base.h"
#include "face/face_landmarks.h"
#include "face/landmark_text_reader.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

// Takes whole pairs: a count of 3 gives one point and drops the third value. Comparing i + 1 with
// count, rather than i with count - 1, keeps a count of 0 from wrapping around.
std::vector<Point2f> pairsOf(const std::vector<float>& values, size_t count) {
    std::vector<Point2f> points;
    for (size_t i = 0; i + 1 < count; i += 2) points.push_back({values[i], values[i + 1]});
    return points;
}

void expectPoints(std::span<const Point2f> actual, const std::vector<Point2f>& expected) {
    // A failed assertion leaves this helper alone, which keeps the loop below from indexing past
    // the shorter list; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(actual[k].x, expected[k].x) << k;
        EXPECT_EQ(actual[k].y, expected[k].y) << k;
    }
}

// Each face holds what both readings take, as the readers take them; a
// well-formed text is read once.
TEST(FaceLandmarksTest, EachFaceHoldsBothReadings) {
    std::string many;
    for (int i = 0; i < 600; ++i) many += std::to_string(i) + " ";
    const struct {
        const char* name;
        std::string text;
        // Whether both readers are expected to take the same values from the text, which also
        // decides how many reads the record may cost.
        bool readAlike;
    } cases[] = {
        {"plain", "10 20 30 40", true},
        {"odd_count", "10 20 30", true},
        {"trailing_space", "1 2 ", true},
        {"beyond_280_points", many, true},
        {"empty", "", true},
        {"double_space", "1 2  3 4", false},
        {"leading_space", " 1 2 3 4", false},
        {"trailing_letters", "1 2abc 3 4", false},
        {"line_break_inside_a_token", "1\n2 3 4", false},
        {"bad_token", "1 2 x 3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> standard(kLandmarkTextMaxValues);
        std::vector<float> scanned(kLandmarkTextMaxValues);
        // The two readers are called directly to get the expected values, before the read counter
        // is sampled, so these calls cannot enter the difference checked below.
        const size_t standardCount = readLandmarkText(c.text, standard);
        const size_t scannedCount = scanLandmarkText(c.text, scanned);

        FaceLandmarkTexts texts;
        // The text goes to the second face so that the checks on faces[0] at the end show that
        // nothing spills over into the other face.
        texts.faces[1] = c.text;
        const uint64_t before = landmarkTextReads();
        const std::shared_ptr<FaceLandmarks> landmarks = readFaceLandmarks(texts);
        // No read for an empty text, one when both readings agree, two when the second reading has
        // to be made separately.
        const uint64_t reads = c.text.empty() ? 0u : c.readAlike ? 1u : 2u;
        EXPECT_EQ(landmarkTextReads() - before, reads) << "a malformed text is scanned as well";
        const FaceLandmarks::Face& face = landmarks->faces[1];
        EXPECT_EQ(face.hasText, !c.text.empty());
        EXPECT_EQ(face.readAlike, c.readAlike);
        EXPECT_EQ(face.valueCount, standardCount);
        expectPoints(face.read(), pairsOf(standard, standardCount));
        expectPoints(face.scanned(), pairsOf(scanned, scannedCount));
        // The x of an incomplete point is kept, its y and every later point are 0.
        for (size_t v = standardCount; v < 2 * FaceLandmarks::kMaxPoints; ++v) {
            // Value v belongs to point v / 2, even v being its x. For "10 20 30" the count is 3,
            // so the walk starts at the y of point 1 and leaves its x, 30, out of the zero check.
            const Point2f p = face.points[v / 2];
            EXPECT_EQ(v % 2 == 0 ? p.x : p.y, 0.0f) << v;
        }
        EXPECT_FALSE(landmarks->faces[0].hasText);
        EXPECT_TRUE(landmarks->faces[0].read().empty());
    }
}

// Flags, boxes and the rotation pass through; the engine's stored update reads
// as the same texts; a frame without landmarks has no face.
TEST(FaceLandmarksTest, StoredUpdateAndFrameAttachment) {
    IEngineBase engine;
    namespace algorithm = keys::algorithm;
    // Each face gets a different kind of input: the first a point text and the lip flag, the
    // second a box text and the face flag. An index mixed up between faces or kinds then turns one
    // of the paired true and false checks below around.
    engine.SetParameter(algorithm::kGroup, algorithm::kFaceTexts[0], VEValue(std::string("1 2 3 4")));
    engine.SetParameter(algorithm::kGroup, algorithm::kFaceTexts[3], VEValue(std::string("10 20 110 x")));
    engine.SetParameter(algorithm::kGroup, algorithm::kCoverFlags[1], VEValue(true));
    engine.SetParameter(algorithm::kGroup, algorithm::kCoverFlags[2], VEValue(true));
    engine.SetParameter(algorithm::kGroup, algorithm::kRotation, VEValue(270));
    const std::shared_ptr<FaceLandmarks> stored = readStoredFaceLandmarks(engine);
    EXPECT_EQ(stored->rotation, 270);
    const FaceLandmarks::Face& first = stored->faces[0];
    const FaceLandmarks::Face& second = stored->faces[1];
    EXPECT_TRUE(first.hasText);
    EXPECT_FALSE(first.hasBox);
    EXPECT_FALSE(first.covered);
    EXPECT_TRUE(first.lipCovered);
    EXPECT_EQ(first.read().size(), 2u);
    EXPECT_FALSE(second.hasText);
    EXPECT_TRUE(second.hasBox);
    EXPECT_TRUE(second.covered);
    EXPECT_FALSE(second.lipCovered);
    // Three numbers are read before the x, so the fourth stays 0, and the box still counts as
    // present.
    EXPECT_EQ(second.box, (std::array<int, 4>{10, 20, 110, 0})) << "a bad token ends the box";

    // The frame is released through its own deleter function, not through delete, hence the custom
    // deleter type.
    std::unique_ptr<I420VideoFrame, void (*)(I420VideoFrame*)> frame(I420VideoFrame::Create(), I420VideoFrame::deleter);
    ASSERT_TRUE(frame);
    // Without an attachment the result is still a record, one whose faces have no text, so callers
    // can walk the faces without a null check.
    const std::shared_ptr<const FaceLandmarks> none = faceLandmarksOf(*frame);
    ASSERT_TRUE(none);
    for (const FaceLandmarks::Face& face : none->faces) EXPECT_FALSE(face.hasText);
    ASSERT_EQ(frame->SetAttachment(kMetaFaceLandmarks, stored), 0);
    // Shared pointers compare by address, so this demands the very record that was attached, not
    // an equal copy.
    EXPECT_EQ(faceLandmarksOf(*frame), stored);
}

}  // namespace
}  // namespace qel::video
