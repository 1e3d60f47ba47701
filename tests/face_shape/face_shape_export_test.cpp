/*
 * Runs the exported engine on a real photo and measures how far the slimming settings move the
 * picture's content. SetUp loads the engine, converts the photo to I420 and reads 106 landmark
 * points; process() then warps a fresh copy of that input, so two results differ only through the
 * settings in force when they were made. Settings stay in the engine between calls, which makes
 * the order of the setArea and process() calls part of the test. The frames are compared by block
 * matching on luma around the contour and by plain differences far from the face.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "astronaut_photo.h"
#include "exported_engine.h"
#include "test_pictures.h"

namespace {

using qel::video::test::astronautFrameRGBA;

// The top 240 rows of the 320 x 320 photo; the face lies inside.
constexpr int kW = qel::video::test::kFrameWidth;
constexpr int kH = qel::video::test::kFrameHeight;
constexpr double kCrop = 0.03;

// The first 106 points of the landmark text.
std::vector<std::pair<double, double>> facePoints(const std::string& json) {
    // The searched key with its quotes and colon is 9 characters long, so start + 9 is the first
    // character of the value, which runs up to the next quote. A missing key gives an empty list,
    // which the size check in SetUp turns into a failure.
    const size_t start = json.find("\"face0\":\"");
    std::vector<std::pair<double, double>> points;
    if (start == std::string::npos) return points;
    std::istringstream numbers(json.substr(start + 9, json.find('"', start + 9) - start - 9));
    double x = 0;
    double y = 0;
    while (points.size() < 106 && numbers >> x >> y) points.emplace_back(x, y);
    return points;
}

std::vector<uint8_t> toRGBA(const std::vector<uint8_t>& yuv) { return qel::video::test::i420ToRgba(yuv, kW, kH); }

void savePicture(const std::vector<uint8_t>& yuv, const std::string& name) {
    qel::video::test::saveI420Picture(yuv, kW, kH, name);
}

// The square around (cx, cy) of both frames, magnified, side by side.
void saveZoom(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right, int cx, int cy,
              const std::string& name) {
    constexpr int kSide = 100;
    constexpr int kZoom = 3;
    constexpr int kOutW = 2 * kSide * kZoom;
    constexpr int kOutH = kSide * kZoom;
    const std::vector<uint8_t> frames[] = {toRGBA(left), toRGBA(right)};
    std::vector<uint8_t> out(static_cast<size_t>(kOutW) * kOutH * 4);
    for (int y = 0; y < kOutH; ++y) {
        for (int x = 0; x < kOutW; ++x) {
            // Output columns 0 to 299 show the left frame, 300 to 599 the right one. Column 450
            // gives side 1 and (450 % 300) / 3 = 50, so it shows column cx. The clamps repeat edge
            // pixels when the square leaves the frame.
            const int side = x / (kSide * kZoom);
            const int sx = std::clamp(cx - kSide / 2 + (x % (kSide * kZoom)) / kZoom, 0, kW - 1);
            const int sy = std::clamp(cy - kSide / 2 + y / kZoom, 0, kH - 1);
            std::memcpy(&out[(static_cast<size_t>(y) * kOutW + x) * 4],
                        &frames[side][(static_cast<size_t>(sy) * kW + sx) * 4], 4);
        }
    }
    qel::video::test::savePicture(out, kOutW, kOutH, name);
}

class FaceShapeExportTest : public qel::video::test::ExportedEngineTest {
protected:
    void SetUp() override {
        // A fatal assertion inside loadEngine() returns from that function alone; the macro passes
        // the stop on to SetUp.
        ASSERT_NO_FATAL_FAILURE(loadEngine());
        input_ = qel::video::test::rgbaToI420(astronautFrameRGBA(), kW, kH);
        // I420 holds a full luma plane and two quarter-size chroma planes, 1.5 bytes per pixel.
        ASSERT_EQ(input_.size(), static_cast<size_t>(kW * kH * 3 / 2));
        landmarks_ = qel::video::test::astronautLandmarkJson();
        points_ = facePoints(landmarks_);
        ASSERT_EQ(points_.size(), 106u);
    }

    std::vector<uint8_t> process() {
        std::vector<uint8_t> frame = input_;
        // EXPECT is needed here because the ASSERT macros work only in functions returning void.
        EXPECT_EQ(processI420(frame, kW, kH), 0);
        return frame;
    }

    void setArea(int area, int strength) {
        const std::string json =
            "{\"area\": " + std::to_string(area) + ", \"strength\": " + std::to_string(strength) + "}";
        ASSERT_EQ(engine_->setParameter("face_shape_area_option", json.c_str()), 0);
    }

    // Where an input position shows in the output once 3 % are cropped.
    static std::pair<double, double> shown(std::pair<double, double> p) {
        // With a width of 320, 9.6 pixels go from each side: x = 9.6 lands at 0, and the middle,
        // 160, stays at 150.4 / 0.94 = 160.
        return {(p.first - kCrop * kW) / (1 - 2 * kCrop), (p.second - kCrop * kH) / (1 - 2 * kCrop)};
    }

    std::vector<uint8_t> input_;
    std::string landmarks_;
    std::vector<std::pair<double, double>> points_;
};

// The offset s for which before(q + s) best matches after(q) around q: the
// content at q + s moved to q.
std::pair<int, int> bestShift(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int qx, int qy) {
    // Blocks of 9 x 9 luma samples are tried at 13 x 13 offsets, so a move of more than 6 pixels
    // on an axis cannot be reported.
    constexpr int kHalf = 4;
    constexpr int kSearch = 6;
    long best = std::numeric_limits<long>::max();
    std::pair<int, int> shift{0, 0};
    for (int sy = -kSearch; sy <= kSearch; ++sy) {
        for (int sx = -kSearch; sx <= kSearch; ++sx) {
            long sad = 0;
            for (int y = -kHalf; y <= kHalf; ++y) {
                for (int x = -kHalf; x <= kHalf; ++x) {
                    const int ax = std::clamp(qx + x, 0, kW - 1);
                    const int ay = std::clamp(qy + y, 0, kH - 1);
                    const int bx = std::clamp(qx + x + sx, 0, kW - 1);
                    const int by = std::clamp(qy + y + sy, 0, kH - 1);
                    // Luma is the first plane of I420, so y * kW + x indexes it directly. In a
                    // flat patch many offsets give the same sum; without the tie rule below, the
                    // first one tried, (-6, -6), would win.
                    sad += std::abs(after[ay * kW + ax] - before[by * kW + bx]);
                }
            }
            // Ties go to the smaller shift.
            if (sad < best ||
                (sad == best && sx * sx + sy * sy < shift.first * shift.first + shift.second * shift.second)) {
                best = sad;
                shift = {sx, sy};
            }
        }
    }
    return shift;
}

TEST_F(FaceShapeExportTest, FaceSlimmingPullsTheContourInwardsOnTheRealPhoto) {
    ASSERT_EQ(engine_->setVideoEffects({201}), 0);
    ASSERT_EQ(engine_->setParameter("face_shape_beauty_option", R"({"enable": true})"), 0);
    for (const int area : {100, 200, 302, 304, 305, 306, 400, 402}) setArea(area, 0);
    ASSERT_EQ(engine_->setParameter("face_landmark", landmarks_.c_str()), 0);
    savePicture(input_, "input");
    const std::vector<uint8_t> cropOnly = process();
    savePicture(cropOnly, "crop_only");

    // The nose tip alone reaches a few pixels: the same map path over the
    // whole frame, without slimming.
    setArea(305, 100);
    const std::vector<uint8_t> mapped = process();
    // Area 305 keeps its strength of 100, so the slim frame differs from the mapped one by areas
    // 100 and 102 alone.
    setArea(100, 100);
    setArea(102, 100);
    const std::vector<uint8_t> slim = process();
    savePicture(slim, "face_slim");
    saveZoom(cropOnly, slim, static_cast<int>(std::lround(shown(points_[51]).first)),
             static_cast<int>(std::lround(shown(points_[51]).second)) + 15, "face_slim_zoom");

    // Contour points (the ends near the ears left out): their content moves
    // towards the face centre.
    const auto centre = shown(points_[51]);
    int inwards = 0;
    int tested = 0;
    double along = 0.0;
    for (int j = 3; j <= 29; ++j) {
        const auto q = shown(points_[j]);
        const auto [sx, sy] =
            bestShift(cropOnly, slim, static_cast<int>(std::lround(q.first)), static_cast<int>(std::lround(q.second)));
        const double dx = centre.first - q.first;
        const double dy = centre.second - q.second;
        // The content came from q + s, so it moved by -s; this is that move's length along the
        // direction to the centre. With the centre 50 pixels to the right and s = (-2, 0), it is 2
        // * 50 / 50 = 2 pixels inwards.
        const double moved = (-sx * dx - sy * dy) / std::hypot(dx, dy);
        along += moved;
        inwards += moved > 0.0 ? 1 : 0;
        ++tested;
    }
    // Of the 27 points tested, 27 * 3 / 4 = 20 in integers must move inwards.
    EXPECT_GE(inwards, tested * 3 / 4) << "of " << tested;
    EXPECT_GT(along / tested, 1.0) << "mean inward move in pixels";

    // Far from the face nothing moves: every plane within 1 of the frame
    // drawn through a map without slimming. Against the plain copy the map's
    // zero (1/255 pixel off on each axis) can add one more level at the
    // sharpest edges.
    const double reach = 2.0 * (points_[16].second - points_[51].second) + 20.0;
    const auto farDiff = [&](const std::vector<uint8_t>& reference, int* over1) {
        int worst = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (std::hypot((x - centre.first) * 1.5, y - centre.second) < reach) continue;
                // The V sample lies kW * kH / 4 bytes after the U sample. Each chroma sample
                // serves four luma positions, so one that is off can add up to four to over1.
                const size_t c = static_cast<size_t>(kW * kH + (y / 2) * (kW / 2) + x / 2);
                const size_t planes[] = {static_cast<size_t>(y * kW + x), c, c + kW * kH / 4};
                for (const size_t i : planes) {
                    const int diff = std::abs(slim[i] - reference[i]);
                    worst = std::max(worst, diff);
                    *over1 += diff > 1 ? 1 : 0;
                }
            }
        }
        return worst;
    };
    int over1 = 0;
    EXPECT_LE(farDiff(mapped, &over1), 1);
    // farDiff only adds to the counter, so it is cleared before the count that is checked.
    over1 = 0;
    EXPECT_LE(farDiff(cropOnly, &over1), 2);
    EXPECT_LE(over1, 10);

    // Switched on last, so that the landmark drawing cannot enter the frames measured above.
    ASSERT_EQ(engine_->setParameter("debug_param", R"({"show_landmark": true})"), 0);
    savePicture(process(), "face_slim_landmarks");
}

}  // namespace
