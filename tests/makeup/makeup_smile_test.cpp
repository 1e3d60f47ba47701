// The sample set on a real open smile at 1280 x 720, through the exported
// engine: the faults here (colour on the teeth, lashes off the lid, pupils and
// under-eye that do not show) only show at video size.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "astronaut_photo.h"
#include "exported_engine.h"
#include "test_pictures.h"

namespace {

using qel::video::test::outputPath;
using qel::video::test::readFile;
using qel::video::test::sourcePath;
using qel::video::test::writePng;

constexpr int kMakeupEffect = 203;
constexpr int kW = 1280;
constexpr int kH = 720;
// Where the cut of the face lies in the frame its landmarks belong to.
constexpr int kCutX = 220;
constexpr int kCutY = 220;
// The highest index used from here is kLip + 63 = 279, the last of the 280 landmarks that SetUp
// insists on.
constexpr int kLip = 216;
constexpr int kLeftEye = 132;
constexpr int kRightEye = 154;

using Point = std::pair<float, float>;
using Ring = std::vector<Point>;

// Counts how many edges of the ring a line going right from the point crosses: an odd count means
// inside. An empty ring gives false, because the loop is not entered.
bool inside(const Ring& ring, float x, float y) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto [xi, yi] = ring[i];
        const auto [xj, yj] = ring[j];
        // The two height tests differ only when the edge spans y, so a level edge is skipped and
        // yj - yi is not zero in the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// Takes the largest of the red, green and blue differences and leaves out alpha. The bytes widen
// to int before the subtraction, so a darker b gives a negative number, not a wrapped one.
int largestChange(const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

class MakeupOnAnOpenSmile : public qel::video::test::ExportedEngineTest {
protected:
    void SetUp() override {
        // A failed ASSERT inside loadEngine leaves that function alone; this wrapper makes SetUp
        // stop too, before engine_ is used.
        ASSERT_NO_FATAL_FAILURE(loadEngine());
        ASSERT_EQ(engine_->setVideoEffects({kMakeupEffect}), 0);
        const std::string root = "{\"makeup_root\":\"" + sourcePath("samples/makeup") + "\"}";
        ASSERT_EQ(engine_->setParameter("engine_param", root.c_str()), 0);
        const std::string json = readFile(sourcePath("tests/data/smile_face_landmark.json"));
        ASSERT_EQ(engine_->setParameter("face_landmark", json.c_str()), 0);
        points_ = qel::video::test::landmarkValues(qel::video::test::landmarkJsonMember(json, "face0"));
        ASSERT_EQ(points_.size(), 560u);
        const qel::video::test::RgbaImage cut = qel::video::test::readPng(sourcePath("tests/data/smile_face.png"));
        ASSERT_GT(cut.w, 0);
        // Mid grey surrounds the cut, so the landmarks keep their full-frame positions without the
        // rest of the photo.
        frame_.assign(static_cast<size_t>(kW) * kH * 4, 128);
        for (int y = 0; y < cut.h; ++y) {
            // Copies row by row because the two pictures have different widths. Row 0 lands at
            // byte (220 * 1280 + 220) * 4 = 1127280. The cut has to fit the 1060 x 500 pixels
            // right of and below its offset.
            std::copy_n(&cut.bytes[static_cast<size_t>(y) * cut.w * 4], cut.w * 4,
                        &frame_[(static_cast<size_t>(y + kCutY) * kW + kCutX) * 4]);
        }
        // The reference also goes through the engine and both colour conversions, with no style
        // named. Comparing with it leaves conversion loss out of the measured change.
        plain_ = process("{\"enable_mu\":true}");
    }

    std::vector<uint8_t> process(const std::string& options) {
        EXPECT_EQ(engine_->setParameter("makeup_options", options.c_str()), 0);
        // The engine works in place on this new copy, so frame_ stays as loaded and each call
        // starts from the same picture.
        std::vector<uint8_t> yuv = qel::video::test::rgbaToI420(frame_, kW, kH);
        EXPECT_EQ(processI420(yuv, kW, kH), 0);
        return qel::video::test::i420ToRgba(yuv, kW, kH);
    }

    // One component at strength 1; the others keep style 0.
    std::vector<uint8_t> component(const std::string& name) {
        std::string json = "{\"enable_mu\":true";
        for (const char* c : {"blush", "lip", "facial", "brow", "shadow", "lash", "pupil", "wocan"}) {
            json += std::string(",\"") + c + "Style\":" + (name == c ? "1" : "0") + ",\"" + c + "Strength\":1.0";
        }
        return process(json + "}");
    }

    // The values lie as x, y, x, y, so point 3 is read from places 6 and 7.
    Point point(int i) const { return {points_[2 * static_cast<size_t>(i)], points_[2 * static_cast<size_t>(i) + 1]}; }

    // Both ends of a run are included, and a run whose first index is the larger is walked
    // downwards: {5, 3} adds points 5, 4 and 3.
    Ring ring(std::initializer_list<std::pair<int, int>> runs) const {
        Ring r;
        for (const auto& [from, to] : runs) {
            for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) r.push_back(point(i));
        }
        return r;
    }

    // The open mouth: inner corners and the inner lip edges.
    Ring innerLip() const {
        // Corner, 15 points forward, other corner, 15 points back: 32 in all. Walking the second
        // edge backwards keeps the outline from crossing itself, which inside() relies on.
        return ring({{kLip + 62, kLip + 62}, {kLip + 15, kLip + 29}, {kLip + 63, kLip + 63}, {kLip + 44, kLip + 30}});
    }
    Ring outerLip() const {
        return ring({{kLip + 60, kLip + 60}, {kLip + 0, kLip + 14}, {kLip + 61, kLip + 61}, {kLip + 59, kLip + 45}});
    }
    Ring eyeOpening(int first) const { return ring({{first, first + 21}}); }

    const uint8_t* at(const std::vector<uint8_t>& image, int x, int y) const {
        return &image[(static_cast<size_t>(y) * kW + x) * 4];
    }

    std::vector<float> points_;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> plain_;
};

TEST_F(MakeupOnAnOpenSmile, LipstickColoursTheLipsAndLeavesTheTeeth) {
    for (const char* colour : {"", ",\"lipColor\":4"}) {
        const std::vector<uint8_t> lips =
            process(std::string("{\"enable_mu\":true,\"lipStyle\":1,\"lipStrength\":1.0") + colour + "}");
        const Ring mouth = innerLip();
        const Ring outer = outerLip();
        double teethGain = 0, lipChange = 0;
        int teeth = 0, lip = 0, strongGain = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Tests the centre of the pixel, not its top left corner.
                const float px = x + 0.5f, py = y + 0.5f;
                const uint8_t* a = at(plain_, x, y);
                const uint8_t* b = at(lips, x, y);
                // The mouth is tested first because it lies within the outer ring. Mouth pixels
                // that are not teeth count for neither average.
                if (inside(mouth, px, py)) {
                    const int hi = std::max({a[0], a[1], a[2]}), lo = std::min({a[0], a[1], a[2]});
                    // Judged on the plain picture, so lipstick cannot alter which pixels count.
                    // (200, 180, 150) passes with a spread of 50 under 70; (200, 120, 110) fails
                    // with 90.
                    if (hi > 140 && hi - lo < 0.35 * hi) {  // teeth: bright and nearly grey
                        // Growth of red over green, so an equal brightening of both cancels out.
                        // Red and green going from 200, 180 to 205, 170 give 35 - 20 = 15, a
                        // strong gain.
                        const int gain = (b[0] - b[1]) - (a[0] - a[1]);
                        teethGain += gain;
                        strongGain += gain > 12 ? 1 : 0;
                        ++teeth;
                    }
                } else if (inside(outer, px, py)) {
                    lipChange += largestChange(a, b);
                    ++lip;
                }
            }
        }
        // Keeps the averages below from dividing by zero or resting on a handful of pixels.
        ASSERT_GT(teeth, 1000) << colour;
        ASSERT_GT(lip, 1000) << colour;
        EXPECT_LE(teethGain / teeth, 6.0) << "teeth turn pink" << colour;
        EXPECT_LT(strongGain, teeth / 20) << "only a faint edge of the teeth takes colour" << colour;
        EXPECT_GE(lipChange / lip, 15.0) << "the lips change" << colour;
        if (colour[0] == '\0') writePng(outputPath("smile_lips.png"), lips, kW, kH);
    }
    writePng(outputPath("smile_plain.png"), plain_, kW, kH);
}

}  // namespace
